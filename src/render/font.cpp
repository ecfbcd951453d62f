#include "render/font.h"

#include <cmath>

#include FT_OUTLINE_H

namespace talmora::render {

Result<std::unique_ptr<FontLibrary>> FontLibrary::Create() {
  auto library = std::make_unique<FontLibrary>();
  if (FT_Init_FreeType(&library->library_) != 0) return Fail("initialize FreeType");
  return library;
}

FontLibrary::~FontLibrary() {
  if (library_ != nullptr) FT_Done_FreeType(library_);
}

Result<std::unique_ptr<Face>> Face::Create(const FontLibrary& library,
                                           std::span<const uint8_t> font, double pixel_size) {
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library.get(), font.data(), static_cast<FT_Long>(font.size()), 0, &face) !=
      0) {
    return Fail("parse font");
  }
  const auto size = static_cast<FT_F26Dot6>(std::lround(std::max(pixel_size, 1.0 / 64) * 64));
  if (FT_Set_Char_Size(face, 0, size, 72, 72) != 0) {
    FT_Done_Face(face);
    return Fail("size font");
  }
  return std::unique_ptr<Face>(new Face(face));
}

Face::~Face() { FT_Done_Face(face_); }

const Glyph& Face::GlyphFor(char32_t codepoint) {
  auto found = glyphs_.find(codepoint);
  if (found != glyphs_.end()) return found->second;
  Glyph glyph;
  const FT_UInt index = FT_Get_Char_Index(face_, codepoint);
  if (FT_Load_Glyph(face_, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL) == 0 &&
      FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL) == 0) {
    const FT_GlyphSlot slot = face_->glyph;
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.width = static_cast<int>(slot->bitmap.width);
    glyph.rows = static_cast<int>(slot->bitmap.rows);
    glyph.advance = slot->advance.x;
    glyph.coverage.resize(static_cast<size_t>(glyph.width) * glyph.rows);
    for (int row = 0; row < glyph.rows; ++row) {
      const uint8_t* source =
          slot->bitmap.buffer + static_cast<ptrdiff_t>(row) * slot->bitmap.pitch;
      std::copy(source, source + glyph.width,
                glyph.coverage.begin() + static_cast<ptrdiff_t>(row) * glyph.width);
    }
  }
  return glyphs_.emplace(codepoint, std::move(glyph)).first->second;
}

int64_t Face::Kerning(char32_t left, char32_t right) {
  if (!FT_HAS_KERNING(face_)) return 0;
  FT_Vector delta{};
  FT_Get_Kerning(face_, FT_Get_Char_Index(face_, left), FT_Get_Char_Index(face_, right),
                 FT_KERNING_DEFAULT, &delta);
  return delta.x;
}

int64_t Face::Measure(std::u32string_view text) {
  int64_t width = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i > 0) width += Kerning(text[i - 1], text[i]);
    width += GlyphFor(text[i]).advance;
  }
  return width;
}

Status CheckFont(const FontLibrary& library, std::span<const uint8_t> font) {
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library.get(), font.data(), static_cast<FT_Long>(font.size()), 0, &face) !=
      0) {
    return Fail("parse font: not a font FreeType can read");
  }
  const bool outlines = FT_IS_SCALABLE(face);
  FT_Done_Face(face);
  if (!outlines) return Fail("parse font: no outlines");
  return {};
}

}  // namespace talmora::render
