// Reading one UTF-8 sequence: the shortest form of a Unicode scalar value only, so an overlong
// form, a surrogate or a value beyond U+10FFFF never passes for a character. Pure.
#pragma once

#include <cstddef>
#include <string_view>

namespace talmora {

struct Utf8Rune {
  char32_t value = 0;
  size_t width = 0;  // bytes read; 0 when no well-formed sequence starts the text
};

// The sequence at the start of `text`; width 0 for an empty text, a stray continuation byte, a
// lead byte without its continuation bytes, an overlong form, a surrogate or beyond U+10FFFF.
Utf8Rune DecodeUtf8Rune(std::string_view text);

}  // namespace talmora
