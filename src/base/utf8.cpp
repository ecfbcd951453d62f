/*
 * Decodes one UTF-8 sequence from its lead byte, which fixes the width and the first payload bits;
 * each continuation byte then adds six more.
 */
#include "base/utf8.h"

namespace talmora {

Utf8Rune DecodeUtf8Rune(std::string_view text) {
  if (text.empty()) return {};
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {lead, 1};
  size_t width = 0;
  char32_t value = 0;
  char32_t smallest = 0;
  if ((lead & 0xE0) == 0xC0) {
    width = 2, value = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    width = 3, value = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    width = 4, value = lead & 0x07, smallest = 0x10000;
  } else {
    return {};
  }
  if (text.size() < width) return {};
  for (size_t k = 1; k < width; ++k) {
    const auto next = static_cast<unsigned char>(text[k]);
    if ((next & 0xC0) != 0x80) return {};
    value = (value << 6) | (next & 0x3F);
  }
  // Width alone would admit overlong forms: C0 80 decodes to 0, below the two-byte minimum of
  // 0x80, and is refused here.
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
  return {value, width};
}

}  // namespace talmora
