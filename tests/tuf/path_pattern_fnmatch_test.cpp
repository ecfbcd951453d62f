// Our matcher of delegated path segments against the C library's fnmatch(3) with FNM_NOESCAPE,
// which the Linux build has and which delegations were matched with before: equal for every
// pattern of up to five symbols against every text of up to three bytes, over alphabets that
// hold every symbol with a meaning.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tuf/path_pattern.h"

namespace talmora::tuf {
namespace {

std::vector<std::string> AllStrings(std::string_view alphabet, size_t max_length) {
  std::vector<std::string> out{""};
  size_t from = 0;
  for (size_t length = 1; length <= max_length; ++length) {
    size_t to = out.size();
    for (size_t i = from; i < to; ++i) {
      for (char c : alphabet) out.push_back(out[i] + c);
    }
    from = to;
  }
  return out;
}

int Compare(const std::vector<std::string>& patterns, const std::vector<std::string>& texts) {
  int differing = 0;
  for (const auto& pattern : patterns) {
    for (const auto& text : texts) {
      const bool theirs = ::fnmatch(pattern.c_str(), text.c_str(), FNM_NOESCAPE) == 0;
      if (PathPatternMatches(pattern, text) != theirs && ++differing <= 10) {
        ADD_FAILURE() << ::testing::PrintToString(pattern) << " " << ::testing::PrintToString(text)
                      << ": fnmatch " << theirs;
      }
    }
  }
  return differing;
}

TEST(PathPattern, EqualsFnmatchOverEveryShortPattern) {
  EXPECT_EQ(Compare(AllStrings("ab*?[]!-", 5), AllStrings("ab-]!", 3)), 0);
  EXPECT_EQ(Compare(AllStrings("a^\\[]*", 4), AllStrings("a^\\]", 3)), 0);
}

TEST(PathPattern, EqualsFnmatchOverClassesAndCollatingSymbols) {
  std::vector<std::string> patterns;
  const std::vector<std::string> parts = {"[:digit:]", "[:alpha:]", "[:nosuch:]", "[:x", "[=a=]",
                                          "[.a.]",     "[.-.]",     "[.ab.]",     "[=a", "[.a",
                                          "a",         "]",         "-",          "!",   "[:z:]"};
  for (const auto& a : parts) {
    for (const auto& b : parts) {
      patterns.push_back("[" + a + b + "]");
      patterns.push_back("[!" + a + b + "]");
      patterns.push_back("[" + a + "-" + b + "]");
      patterns.push_back("*[" + a + b);
    }
  }
  EXPECT_EQ(Compare(patterns, AllStrings("a7-]:.=[", 2)), 0);
}

TEST(PathPattern, EqualsFnmatchOverEveryByteInSetsAndRanges) {
  std::vector<std::string> texts;
  for (int c = 1; c < 256; ++c) texts.emplace_back(1, static_cast<char>(c));
  std::vector<std::string> patterns = {"?",           "*",           "[a-z]", "[!a-z]",
                                       "[\x01-\x7f]", "[\x80-\xff]", "[ -~]", "[\xc3]"};
  for (const char* name : {"alnum", "alpha", "blank", "cntrl", "digit", "graph", "lower", "print",
                           "punct", "space", "upper", "xdigit"}) {
    patterns.push_back(std::string("[[:") + name + ":]]");
  }
  EXPECT_EQ(Compare(patterns, texts), 0);
}

}  // namespace
}  // namespace talmora::tuf
