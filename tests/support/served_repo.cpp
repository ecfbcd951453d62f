#include "support/served_repo.h"

#include <filesystem>

namespace talmora::testing {

const std::string& ServedRepo::Created(const std::string& directory) {
  std::filesystem::create_directories(directory);
  return directory;
}

// The folder exists before the server, which refuses to serve a missing one.
ServedRepo::ServedRepo(const std::string& directory)
    : directory_(Created(directory)), server_(directory_) {}

}  // namespace talmora::testing
