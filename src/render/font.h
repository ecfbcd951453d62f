// Fonts for the renderer through FreeType: a size-specific face of an embedded TrueType font
// (72 dpi, so one point is one pixel; full hinting), with its rendered glyphs cached. Used by
// one thread (the window's).
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"

namespace talmora::render {

struct Glyph {
  int left = 0;  // from the pen to the bitmap's left edge, pixels
  int top = 0;   // from the baseline up to the bitmap's top row, pixels
  int width = 0, rows = 0;
  int64_t advance = 0;            // 1/64 pixels
  std::vector<uint8_t> coverage;  // width × rows
};

// The FreeType library instance; outlives every face made from it.
class FontLibrary {
 public:
  static Result<std::unique_ptr<FontLibrary>> Create();
  ~FontLibrary();
  FT_Library get() const { return library_; }

 private:
  FT_Library library_ = nullptr;
};

// Whole pixels of a width in 1/64 pixels, rounded up.
inline int64_t WholePixels(int64_t width) { return (width + 63) / 64; }

class Face {
 public:
  // `font` must outlive the face.
  static Result<std::unique_ptr<Face>> Create(const FontLibrary& library,
                                              std::span<const uint8_t> font, double pixel_size);
  ~Face();

  const Glyph& GlyphFor(char32_t codepoint);
  // Kerning between two characters in 1/64 pixels (0 where the font has none).
  int64_t Kerning(char32_t left, char32_t right);
  // The advance width of `text` in 1/64 pixels, kerning included.
  int64_t Measure(std::u32string_view text);

 private:
  explicit Face(FT_Face face) : face_(face) {}
  FT_Face face_;
  std::unordered_map<char32_t, Glyph> glyphs_;
};

// Whether a parsed TrueType font is usable: it opens and has outlines.
Status CheckFont(const FontLibrary& library, std::span<const uint8_t> font);

}  // namespace talmora::render
