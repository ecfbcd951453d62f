// Fonts for the renderer: a size-specific face of an embedded TrueType font (72 dpi, so one point
// is one pixel), with its rendered glyphs cached. The glyphs come from the rasterizer the build
// chose (font_freetype.cpp: FreeType with full hinting; font_stb.cpp: stb_truetype); what
// measures, breaks and draws text above this is the same code whichever it is. Used by one
// thread (the window's).
#pragma once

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

// The rasterizer's shared state; outlives every face made from it.
class FontLibrary {
 public:
  // Fails with "initialize FreeType" when FreeType cannot start.
  static Result<std::unique_ptr<FontLibrary>> Create();
  ~FontLibrary();

  struct State;
  State& state() const { return *state_; }

 private:
  FontLibrary() = default;
  std::unique_ptr<State> state_;
};

// Whole pixels of a width in 1/64 pixels, rounded up.
inline int64_t WholePixels(int64_t width) { return (width + 63) / 64; }

class Face {
 public:
  // `font` must outlive the face. Fails with "parse font" or "size font".
  static Result<std::unique_ptr<Face>> Create(const FontLibrary& library,
                                              std::span<const uint8_t> font, double pixel_size);
  ~Face();

  const Glyph& GlyphFor(char32_t codepoint);
  // Kerning between two characters in 1/64 pixels (0 where the font has none).
  int64_t Kerning(char32_t left, char32_t right);
  // The advance width of `text` in 1/64 pixels, kerning included.
  int64_t Measure(std::u32string_view text);

 private:
  struct Source;  // the rasterizer's face
  explicit Face(std::unique_ptr<Source> source);
  // The glyph as the rasterizer draws it; an empty glyph where it cannot.
  Glyph Render(char32_t codepoint);

  std::unique_ptr<Source> source_;
  std::unordered_map<char32_t, Glyph> glyphs_;
};

// The rasterizer's rounding of a pixel size: sizes are set in 1/64 pixels, at least one.
int64_t SizeIn64ths(double pixel_size);

// Whether a font is usable: the rasterizer reads it and it has outlines. Fails with
// "parse font: not a font RASTERIZER can read" or "parse font: no outlines".
Status CheckFont(const FontLibrary& library, std::span<const uint8_t> font);

}  // namespace talmora::render
