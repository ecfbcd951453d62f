#include "transfer/file_match.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/sha256.h"
#include "support/temp_dir.h"

namespace talmora::transfer {
namespace {

namespace fs = std::filesystem;

TEST(FileMatches, OnlyARegularFileWithExactSizeAndLowercaseDigest) {
  testing::TempDir dir;
  testing::WriteFile(dir / "a", "content");
  const std::string digest = Sha256Hex("content");
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  fs::create_directory(dir / "d");
  // MinGW's library cannot make links on Windows, where platform's own tests refuse reparse
  // points; the link's case runs wherever one can be made.
  std::error_code no_link;
  fs::create_symlink(dir / "a", dir / "link", no_link);
  EXPECT_TRUE(fileMatches(dir / "a", 7, digest));
  EXPECT_FALSE(fileMatches(dir / "a", 7, upper));
  EXPECT_FALSE(fileMatches(dir / "a", 6, digest));
  EXPECT_FALSE(fileMatches(dir / "missing", 7, digest));
  EXPECT_FALSE(fileMatches(dir / "d", 0, Sha256Hex("")));
  if (!no_link) {
    EXPECT_FALSE(fileMatches(dir / "link", 7, digest));
  }
}

}  // namespace
}  // namespace talmora::transfer
