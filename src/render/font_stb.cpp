// The glyphs of stb_truetype, which does not hint: outlines are drawn as they are, at the pen's
// whole pixel. Advances and kerning are rounded to whole pixels as hinted text sets them, so the
// letters keep even gaps and texts measure as they do with FreeType.
#include <stb/stb_truetype.h>

#include <cmath>

#include "render/font.h"

namespace talmora::render {

struct FontLibrary::State {};

struct Face::Source {
  stbtt_fontinfo info{};
  float scale = 0;
};

namespace {

// The font's outlines start at this offset; the fonts are our own embedded ones, which
// stb_truetype reads without checking their tables' bounds.
Status InitFont(stbtt_fontinfo& info, std::span<const uint8_t> font) {
  const int offset = font.size() < 12 ? -1 : stbtt_GetFontOffsetForIndex(font.data(), 0);
  if (offset < 0 || stbtt_InitFont(&info, font.data(), offset) == 0)
    return Fail("parse font: not a font stb_truetype can read");
  // Kerning from the "kern" table alone, as FreeType reads it.
  info.gpos = 0;
  return {};
}

int64_t WholePixelsIn64ths(double pixels) { return std::lround(pixels) * 64; }

}  // namespace

Result<std::unique_ptr<FontLibrary>> FontLibrary::Create() {
  std::unique_ptr<FontLibrary> library(new FontLibrary());
  library->state_ = std::make_unique<State>();
  return library;
}

FontLibrary::~FontLibrary() = default;

Face::Face(std::unique_ptr<Source> source) : source_(std::move(source)) {}

Face::~Face() = default;

Result<std::unique_ptr<Face>> Face::Create(const FontLibrary&, std::span<const uint8_t> font,
                                           double pixel_size) {
  auto source = std::make_unique<Source>();
  if (!InitFont(source->info, font)) return Fail("parse font");
  source->scale = stbtt_ScaleForMappingEmToPixels(
      &source->info, static_cast<float>(SizeIn64ths(pixel_size)) / 64.0f);
  if (!(source->scale > 0)) return Fail("size font");
  return std::unique_ptr<Face>(new Face(std::move(source)));
}

Glyph Face::Render(char32_t codepoint) {
  Glyph glyph;
  const stbtt_fontinfo& info = source_->info;
  const float scale = source_->scale;
  const int index = stbtt_FindGlyphIndex(&info, static_cast<int>(codepoint));
  int advance = 0, bearing = 0;
  stbtt_GetGlyphHMetrics(&info, index, &advance, &bearing);
  glyph.advance = WholePixelsIn64ths(advance * scale);
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  stbtt_GetGlyphBitmapBox(&info, index, scale, scale, &x0, &y0, &x1, &y1);
  if (x1 <= x0 || y1 <= y0) return glyph;
  glyph.left = x0;
  glyph.top = -y0;
  glyph.width = x1 - x0;
  glyph.rows = y1 - y0;
  glyph.coverage.resize(static_cast<size_t>(glyph.width) * glyph.rows);
  stbtt_MakeGlyphBitmap(&info, glyph.coverage.data(), glyph.width, glyph.rows, glyph.width, scale,
                        scale, index);
  return glyph;
}

int64_t Face::Kerning(char32_t left, char32_t right) {
  const stbtt_fontinfo& info = source_->info;
  const int kerning =
      stbtt_GetGlyphKernAdvance(&info, stbtt_FindGlyphIndex(&info, static_cast<int>(left)),
                                stbtt_FindGlyphIndex(&info, static_cast<int>(right)));
  return WholePixelsIn64ths(kerning * source_->scale);
}

Status CheckFont(const FontLibrary&, std::span<const uint8_t> font) {
  stbtt_fontinfo info{};
  if (auto read = InitFont(info, font); !read) return read;
  if (info.glyf == 0 && info.cff.size == 0) return Fail("parse font: no outlines");
  return {};
}

}  // namespace talmora::render
