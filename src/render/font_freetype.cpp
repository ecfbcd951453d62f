// The glyphs of FreeType, hinted fully: stems and heights snap to the pixel grid and advances
// and kerning are whole pixels.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

#include "render/font.h"

namespace talmora::render {

struct FontLibrary::State {
  FT_Library library = nullptr;
  // Faces must be gone by now: FT_Done_FreeType also destroys those that remain, and their Source
  // would then release them a second time.
  ~State() {
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

struct Face::Source {
  FT_Face face = nullptr;
  ~Source() {
    if (face != nullptr) FT_Done_Face(face);
  }
};

Result<std::unique_ptr<FontLibrary>> FontLibrary::Create() {
  std::unique_ptr<FontLibrary> library(new FontLibrary());
  library->state_ = std::make_unique<State>();
  if (FT_Init_FreeType(&library->state_->library) != 0) return Fail("initialize FreeType");
  return library;
}

// Defined here because unique_ptr can delete State only where its definition is visible; the same
// holds for Source and ~Face.
FontLibrary::~FontLibrary() = default;

Face::Face(std::unique_ptr<Source> source) : source_(std::move(source)) {}

Face::~Face() = default;

Result<std::unique_ptr<Face>> Face::Create(const FontLibrary& library,
                                           std::span<const uint8_t> font, double pixel_size) {
  // Source owns the FreeType face from here on, so its destructor releases it if setting the size
  // fails. FreeType reads the font bytes in place, without copying them.
  auto source = std::make_unique<Source>();
  if (FT_New_Memory_Face(library.state().library, font.data(), static_cast<FT_Long>(font.size()), 0,
                         &source->face) != 0) {
    return Fail("parse font");
  }
  // A width of 0 means the same as the height; 14 pixels are passed as 896.
  if (FT_Set_Char_Size(source->face, 0, static_cast<FT_F26Dot6>(SizeIn64ths(pixel_size)), 72, 72) !=
      0) {
    return Fail("size font");
  }
  return std::unique_ptr<Face>(new Face(std::move(source)));
}

Glyph Face::Render(char32_t codepoint) {
  Glyph glyph;
  FT_Face face = source_->face;
  // A character the font lacks gets index 0, the font's missing-glyph shape.
  const FT_UInt index = FT_Get_Char_Index(face, codepoint);
  if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL) != 0 ||
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
    // GlyphFor keeps this empty glyph too, so a character that fails takes no width and is not
    // tried again on this face.
    return glyph;
  }
  const FT_GlyphSlot slot = face->glyph;
  glyph.left = slot->bitmap_left;
  glyph.top = slot->bitmap_top;
  glyph.width = static_cast<int>(slot->bitmap.width);
  glyph.rows = static_cast<int>(slot->bitmap.rows);
  glyph.advance = slot->advance.x;
  glyph.coverage.resize(static_cast<size_t>(glyph.width) * glyph.rows);
  for (int row = 0; row < glyph.rows; ++row) {
    // Pitch is the step between FreeType's rows and can differ from the width, so rows are copied
    // one by one into the packed coverage. A copy is needed because the next load reuses the slot.
    const uint8_t* source = slot->bitmap.buffer + static_cast<ptrdiff_t>(row) * slot->bitmap.pitch;
    std::copy(source, source + glyph.width,
              glyph.coverage.begin() + static_cast<ptrdiff_t>(row) * glyph.width);
  }
  return glyph;
}

int64_t Face::Kerning(char32_t left, char32_t right) {
  FT_Face face = source_->face;
  if (!FT_HAS_KERNING(face)) return 0;
  FT_Vector delta{};
  FT_Get_Kerning(face, FT_Get_Char_Index(face, left), FT_Get_Char_Index(face, right),
                 FT_KERNING_DEFAULT, &delta);
  return delta.x;
}

Status CheckFont(const FontLibrary& library, std::span<const uint8_t> font) {
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library.state().library, font.data(), static_cast<FT_Long>(font.size()), 0,
                         &face) != 0) {
    return Fail("parse font: not a font FreeType can read");
  }
  // Read before FT_Done_Face frees the face.
  const bool outlines = FT_IS_SCALABLE(face);
  FT_Done_Face(face);
  if (!outlines) return Fail("parse font: no outlines");
  return {};
}

}  // namespace talmora::render
