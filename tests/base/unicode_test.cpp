/*
 * Holds two lookups to literal tables: the category and graphic flag of a code point, and the
 * decoding of the first UTF-8 sequence in a string. Each row is independent and failures are
 * non-fatal, so one run reports every wrong row. The decoder has no separate error result; width 0
 * stands for both empty and malformed input.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/unicode_category.h"
#include "base/utf8.h"

namespace talmora {
namespace {

// Covers surrogates, unassigned code points and values past U+10FFFF as well as ordinary
// characters: 0x110000 and 0xFFFFFFFF must come back as kCn.
TEST(UnicodeCategory, NamesTheCategoryOfCodePointsAcrossTheTable) {
  using C = UnicodeCategory;
  struct Case {
    char32_t rune;
    UnicodeCategory category;
    // In these rows letters, marks, numbers, punctuation and symbols count as graphic. Separators
    // do not, not even the plain space U+0020, nor do control, format, surrogate, private-use and
    // unassigned code points.
    bool graphic;
  } cases[] = {
      {0x0000, C::kCc, false},     {0x0020, C::kZs, false},   {'A', C::kLu, true},
      {'z', C::kLl, true},         {'0', C::kNd, true},       {'-', C::kPd, true},
      {'$', C::kSc, true},         {0x007F, C::kCc, false},   {0x00A0, C::kZs, false},
      {0x00AD, C::kCf, false},     {0x01C5, C::kLt, true},    {0x02B0, C::kLm, true},
      {0x0301, C::kMn, true},      {0x0378, C::kCn, false},   {0x0903, C::kMc, true},
      {0x20DD, C::kMe, true},      {0x2160, C::kNl, true},    {0x00BD, C::kNo, true},
      {0x200B, C::kCf, false},     {0x2028, C::kZl, false},   {0x2029, C::kZp, false},
      {0x00AB, C::kPi, true},      {0x00BB, C::kPf, true},    {0x005F, C::kPc, true},
      {0x2264, C::kSm, true},      {0x005E, C::kSk, true},    {0x4E00, C::kLo, true},
      {0xD800, C::kCs, false},     {0xDFFF, C::kCs, false},   {0xE000, C::kCo, false},
      {0xFFFF, C::kCn, false},     {0x1F600, C::kSo, true},   {0xE0001, C::kCf, false},
      {0x10FFFD, C::kCo, false},   {0x10FFFF, C::kCn, false}, {0x110000, C::kCn, false},
      {0xFFFFFFFF, C::kCn, false},
  };
  for (const auto& c : cases) {
    // The cast is needed because C++20 deletes the narrow stream operator for char32_t.
    EXPECT_EQ(CategoryOf(c.rune), c.category) << std::hex << static_cast<uint32_t>(c.rune);
    EXPECT_EQ(IsGraphic(c.rune), c.graphic) << std::hex << static_cast<uint32_t>(c.rune);
  }
}

TEST(Utf8, DecodesTheShortestFormOfScalarValuesOnly) {
  struct Case {
    // The NUL row passes an explicit length, since building from a plain literal would stop at the
    // zero byte and give an empty string.
    std::string bytes;
    char32_t value;
    // Bytes consumed, not the length of the input: C3 A9 followed by "!" gives 2, with value (0x03
    // << 6) | 0x29 = 0xE9. Width also tells a real NUL (value 0, width 1) from a refusal (width
    // 0).
    size_t width;
  } cases[] = {
      {"", 0, 0},
      {std::string("\0", 1), 0, 1},
      {"A rest", 'A', 1},
      {"\x7f", 0x7f, 1},
      {"\xc2\x80", 0x80, 2},
      {"\xc3\xa9!", 0xe9, 2},
      {"\xdf\xbf", 0x7ff, 2},
      {"\xe0\xa0\x80", 0x800, 3},
      {"\xed\x9f\xbf", 0xd7ff, 3},
      {"\xee\x80\x80", 0xe000, 3},
      {"\xef\xbf\xbf", 0xffff, 3},
      {"\xf0\x90\x80\x80", 0x10000, 4},
      {"\xf4\x8f\xbf\xbf", 0x10ffff, 4},
      {"\x80", 0, 0},                  // a continuation byte alone
      {"\xbf\x80", 0, 0},              // ... or first
      {"\xc0\x80", 0, 0},              // overlong NUL
      {"\xc1\xbf", 0, 0},              // overlong 0x7f
      {"\xe0\x9f\xbf", 0, 0},          // overlong 0x7ff
      {"\xf0\x8f\xbf\xbf", 0, 0},      // overlong 0xffff
      {"\xed\xa0\x80", 0, 0},          // surrogate
      {"\xed\xbf\xbf", 0, 0},          // surrogate
      {"\xf4\x90\x80\x80", 0, 0},      // beyond U+10FFFF
      {"\xf5\x80\x80\x80", 0, 0},      // lead byte beyond U+10FFFF
      {"\xf8\x88\x80\x80\x80", 0, 0},  // five bytes
      {"\xff", 0, 0},
      {"\xc3", 0, 0},          // truncated
      {"\xe2\x82", 0, 0},      // truncated
      {"\xf0\x9f\x98", 0, 0},  // truncated
      {"\xc3(", 0, 0},         // continuation missing
      {"\xe2(\xa1", 0, 0},
      {"\xf0\x9f(\x80", 0, 0},
  };
  for (const auto& c : cases) {
    auto rune = DecodeUtf8Rune(c.bytes);
    EXPECT_EQ(rune.width, c.width) << testing::PrintToString(c.bytes);
    // The value is compared only for accepted input, so the tests fix nothing about its content
    // after a refusal.
    if (c.width != 0) {
      EXPECT_EQ(rune.value, c.value) << testing::PrintToString(c.bytes);
    }
  }
}

}  // namespace
}  // namespace talmora
