/*
 * Fixes which file paths and version strings a release may use, with one table of accepted and
 * refused values for each check. SafePath judges the whole string for length and characters and
 * each slash-separated component for its form, so one bad component spoils the path. ValidVersion
 * judges a single short name, in which a slash or a space is refused.
 */
#include "release/safe_path.h"

#include <gtest/gtest.h>

namespace talmora::release {
namespace {

// The limit is 220 for the whole path, separators included: 100 + 1 + 119 passes. Device names are
// matched in any letter case on the part of a component before its first dot, so nul.tar.gz is
// refused, while COM10, COMa and .con are ordinary names.
TEST(SafePath, Table) {
  struct Case {
    std::string path;
    bool safe;
  } cases[] = {
      {std::string(220, 'a'), true},
      {std::string(221, 'a'), false},
      {std::string(100, 'a') + "/" + std::string(119, 'b'), true},
      {"", false},
      {"a\\b", false},
      {"C:/x", false},
      {"/a", false},
      {"a/", false},
      {"a//b", false},
      {"./a", false},
      {"a/./b", false},
      {"a/../b", false},
      {"../a", false},
      {"..", false},
      {".", false},
      {"a.", false},
      {"dir./x", false},
      {"a ", false},
      {"x/con/y", false},
      {"con", false},
      {"Con.txt", false},
      {"nul.tar.gz", false},
      {"com1.log", false},
      {"COM0", false},
      {"LPT9", false},
      {"aux", false},
      {"prn.x", false},
      {"bin/tool\xc3\xa9.exe", false},
      {"a\tb", false},
      {" a", true},
      {".hidden", true},
      {"a b/c-d_e.f", true},
      {"COM10", true},
      {"LPT", true},
      {"console", true},
      {".con", true},
      {"COMa", true},
      {"Talmora.exe", true},
  };
  for (const auto& c : cases) EXPECT_EQ(SafePath(c.path), c.safe) << '\'' << c.path << '\'';
}

// The length is 1 to 64, and a dot, though allowed further on, may not come first.
TEST(ValidVersion, Table) {
  struct Case {
    std::string version;
    bool valid;
  } cases[] = {
      {"1.0.0+build.7", true},
      {std::string(64, '9'), true},
      {"a" + std::string(63, '_'), true},
      {std::string(65, '9'), false},
      {"-1", false},
      {".1", false},
      {"", false},
      {"1.0 beta", false},
      {"1/2", false},
      {"v1~rc", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidVersion(c.version), c.valid) << c.version;
}

}  // namespace
}  // namespace talmora::release
