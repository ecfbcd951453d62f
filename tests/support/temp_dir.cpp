#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "base/hex.h"
#include "base/random.h"
#include "platform/files.h"

namespace talmora::testing {

TempDir::TempDir() {
  // A name no other test has: create_directory makes it only when nothing has it yet.
  const std::filesystem::path temp = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    auto random = RandomBytes(8);
    if (!random) throw std::runtime_error("no random number for a temporary directory");
    std::filesystem::path candidate = temp / ("talmora-test-" + HexEncode(*random));
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) path_ = candidate.generic_string();
  }
  if (path_.empty()) throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests make directories read-only on purpose; give them back before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    } else if (it->is_regular_file(ignored) && !it->is_symlink(ignored)) {
      // On Windows a file without the owner's write bit is read-only and cannot be removed.
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::string ReadText(const std::string& path) {
  auto text = platform::ReadFile(path);
  EXPECT_TRUE(text) << text.error().message();
  return text.value_or("");
}

}  // namespace talmora::testing
