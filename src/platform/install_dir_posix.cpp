#include "platform/install_dir.h"

#include <cstdlib>

#include "base/path.h"

namespace talmora::platform {
namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

Result<std::string> DefaultInstallDir() {
  std::string data_home = Variable("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is invalid and ignored, as the base directory rules say: it would
  // put the game wherever the launcher happens to be started from.
  if (!data_home.starts_with('/')) data_home.clear();
  if (data_home.empty()) {
    std::string home = Variable("HOME");
    if (home.empty()) return Fail("$XDG_DATA_HOME and $HOME are not defined");
    data_home = talmora::path::Join(home, ".local/share");
  }
  return talmora::path::Join(talmora::path::Join(data_home, "Talmora"), "Game");
}

}  // namespace talmora::platform
