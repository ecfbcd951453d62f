#include "tuf/path_pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace talmora::tuf {
namespace {

TEST(PathPattern, MatchesAsShellPatternsDo) {
  struct Case {
    std::string pattern, text;
    bool matches;
  } cases[] = {
      {"*", "", true},
      {"*", ".hidden", true},  // a leading dot needs no explicit match
      {"*.zip", "game.zip", true},
      {"*.zip", "game.zip.sig", false},
      {"build-?", "build-7", true},
      {"build-?", "build-", false},
      {"build-?", "build-10", false},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"**a", "bba", true},
      {"*?", "", false},
      {"[abc]x", "bx", true},
      {"[abc]x", "dx", false},
      {"[!abc]", "d", true},
      {"[^abc]", "a", false},
      {"[a-f]*", "dir", true},
      {"[a-f]*", "game", false},
      {"[z-a]", "m", false},  // a reversed range holds nothing
      {"[]]", "]", true},     // "]" first is a member
      {"[!]]", "a", true},
      {"[a-]", "-", true},  // "-" last is a member
      {"[[:digit:]]x", "7x", true},
      {"[[:digit:]]x", "ax", false},
      {"[[:alpha:][:digit:]]", "Q", true},
      {"[![:space:]]", " ", false},
      {"[[:upper:]]", "\xc3", false},  // the C locale knows ASCII only
      {"[[:nosuch:]]", "a", false},    // no such class: matches nothing
      {"[[:nosuch:]]", "[[:nosuch:]]", false},
      {"[[=a=]]", "a", true},
      {"[[.-.]]", "-", true},
      {"[[.ab.]]", "a", false},  // no collating element of two bytes
      {"[ab", "[ab", true},      // an unterminated "[" is a byte
      {"[ab", "a", false},
      {"a\\b", "a\\b", true},  // the backslash is an ordinary byte
      {"a\\*", "a\\xyz", true},
      {"\\?", "?", false},
      {"caf\xc3\xa9", "caf\xc3\xa9", true},
      {"caf?", "caf\xc3\xa9", false},  // bytes, not characters
      {"caf??", "caf\xc3\xa9", true},
      {"", "", true},
      {"", "a", false},
      {std::string("a\0b", 3), "a", true},  // a NUL ends a pattern, as it ends a C string
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathPatternMatches(c.pattern, c.text), c.matches)
        << ::testing::PrintToString(c.pattern) << " " << ::testing::PrintToString(c.text);
  }
}

}  // namespace
}  // namespace talmora::tuf
