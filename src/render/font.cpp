/*
 * Adds up text widths from glyphs that are rendered once per face and kept for drawing too.
 */
#include "render/font.h"

#include <algorithm>
#include <cmath>

namespace talmora::render {

// A size of 13.3 becomes 851; zero or less becomes 1, so the rasterizer is not asked for size
// zero.
int64_t SizeIn64ths(double pixel_size) { return std::lround(std::max(pixel_size, 1.0 / 64) * 64); }

const Glyph& Face::GlyphFor(char32_t codepoint) {
  auto found = glyphs_.find(codepoint);
  if (found != glyphs_.end()) return found->second;
  return glyphs_.emplace(codepoint, Render(codepoint)).first->second;
}

int64_t Face::Measure(std::u32string_view text) {
  int64_t width = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i > 0) width += Kerning(text[i - 1], text[i]);
    width += GlyphFor(text[i]).advance;
  }
  return width;
}

}  // namespace talmora::render
