// The renderer's one UTF-8 codec, both ways, on every length of sequence and on broken input.
#include "render/utf8.h"

#include <gtest/gtest.h>

namespace talmora::render {
namespace {

TEST(Utf8, EveryLengthBothWaysAndBrokenBytes) {
  struct Case {
    std::string name, utf8;
    std::u32string points;
    std::string encoded;  // EncodeUtf8(points); "" when it is utf8 itself
  } cases[] = {
      {"ASCII", "Tab", U"Tab", ""},
      {"two bytes", "\xC3\xA9", U"\u00E9", ""},
      {"three bytes", "\xE2\x80\xA6", U"\u2026", ""},
      {"four bytes", "\xF0\x9F\x98\x80", U"\U0001F600", ""},
      {"the last code point", "\xF4\x8F\xBF\xBF", U"\U0010FFFF", ""},
      {"truncated", "a\xF0\x9F", U"a\uFFFD\uFFFD", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong", "\xC0\xAF", U"\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeUtf8(c.utf8), c.points);
    EXPECT_EQ(EncodeUtf8(c.points), c.encoded.empty() ? c.utf8 : c.encoded);
  }
  EXPECT_EQ(EncodeUtf8(std::u32string{0xD800, 0x110000}), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace talmora::render
