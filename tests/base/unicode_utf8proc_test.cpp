// Our Unicode table and UTF-8 decoder against utf8proc, which the Linux build has and which the
// table was generated from: equal over every code point and every short byte sequence.
#include <gtest/gtest.h>
#include <utf8proc.h>

#include <string>

#include "base/unicode_category.h"
#include "base/utf8.h"

namespace talmora {
namespace {

TEST(UnicodeCategory, EqualsUtf8procForEveryCodePoint) {
  ASSERT_STREQ(unicode_data::kVersion, utf8proc_unicode_version());
  int differing = 0;
  for (char32_t rune = 0; rune <= 0x10FFFF; ++rune) {
    const int theirs = utf8proc_category(static_cast<utf8proc_int32_t>(rune));
    if (static_cast<int>(CategoryOf(rune)) != theirs && ++differing <= 10) {
      ADD_FAILURE() << std::hex << static_cast<uint32_t>(rune) << ": ours "
                    << static_cast<int>(CategoryOf(rune)) << ", utf8proc " << theirs;
    }
  }
  EXPECT_EQ(differing, 0);
}

// Every sequence of up to three bytes, and four-byte ones with every lead byte from 0xf0 and
// continuation bytes at the edges of their range.
TEST(Utf8, DecodesAsUtf8procIterates) {
  int differing = 0;
  auto compare = [&differing](const std::string& bytes) {
    utf8proc_int32_t value = -1;
    auto width = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(bytes.data()),
                                  static_cast<utf8proc_ssize_t>(bytes.size()), &value);
    auto ours = DecodeUtf8Rune(bytes);
    const bool same = width <= 0 ? ours.width == 0
                                 : ours.width == static_cast<size_t>(width) &&
                                       ours.value == static_cast<char32_t>(value);
    if (!same && ++differing <= 10) ADD_FAILURE() << testing::PrintToString(bytes);
  };
  for (int a = 0; a < 256; ++a) {
    compare(std::string(1, static_cast<char>(a)));
    for (int b = 0; b < 256; ++b) {
      compare({static_cast<char>(a), static_cast<char>(b)});
      if (a < 0xc0) continue;  // no lead byte: two bytes already showed it
      for (int c = 0; c < 256; ++c) {
        compare({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
      }
    }
  }
  const int edges[] = {0x00, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xff};
  for (int a = 0xf0; a < 256; ++a) {
    for (int b : edges) {
      for (int c : edges) {
        for (int d : edges) {
          compare({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                   static_cast<char>(d)});
        }
      }
    }
  }
  EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace talmora
