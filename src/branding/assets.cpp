/*
 * Exposes byte arrays linked into the program as read-only spans, without copying them.
 */
#include "branding/assets.h"

extern "C" {
// Each end symbol marks the position one past its array's last byte, so a span's length is the
// distance between the two addresses.
extern const uint8_t talmora_regular_font[], talmora_regular_font_end[];
extern const uint8_t talmora_bold_font[], talmora_bold_font_end[];
extern const uint8_t talmora_emblem_png[], talmora_emblem_png_end[];
extern const uint8_t talmora_keyart_webp[], talmora_keyart_webp_end[];
}

namespace talmora::branding {

std::span<const uint8_t> RegularFont() { return {talmora_regular_font, talmora_regular_font_end}; }
std::span<const uint8_t> BoldFont() { return {talmora_bold_font, talmora_bold_font_end}; }
std::span<const uint8_t> EmblemPng() { return {talmora_emblem_png, talmora_emblem_png_end}; }
std::span<const uint8_t> KeyArtWebp() { return {talmora_keyart_webp, talmora_keyart_webp_end}; }

}  // namespace talmora::branding
