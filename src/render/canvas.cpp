/*
 * Turns drawing calls in design units into pixels of the target, within the area Bounds allows.
 * Wrapped splits text into lines and hands each to Fitted, which shortens it to the width and
 * passes it to Text, where glyph coverage is blended in. Measuring and drawing use the same cached
 * faces, so a text takes the width it was measured to have.
 */
#include "render/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/font.h"
#include "render/line_break.h"
#include "render/rounded_box.h"
#include "render/utf8.h"

namespace talmora::render {
namespace {

// Fitted measures the whole prefix again for each character it drops, so this cap bounds that
// work.
constexpr size_t kFittedLimit = 512;
constexpr size_t kWrappedLimit = 2048;

}  // namespace

PixelRect Canvas::Bounds() const {
  const PixelRect image{0, 0, target->width, target->height};
  return clip ? image.Intersect(*clip) : image;
}

Canvas Canvas::Clipped(const DesignRect& r) const {
  Canvas inside = *this;
  // Starting from Bounds means nested clips can only shrink. The copy shares the target and the
  // faces.
  inside.clip = Bounds().Intersect(scaling.rect(r));
  return inside;
}

void Canvas::Box(double x, double y, double w, double h, double radius, Rgba colour) const {
  const PixelRect r = scaling.rect(x, y, w, h);
  const PixelRect bounds = Bounds();
  if (r.Empty() || bounds.Empty() || r.Intersect(bounds).Empty()) return;
  const float width = static_cast<float>(r.Width()), height = static_cast<float>(r.Height());
  // Half the shorter side is the largest corner: in a box of 100 × 40 pixels a radius of 30
  // becomes 20.
  const float rad =
      std::min(static_cast<float>(radius * scaling.Scale), std::min(width, height) / 2);
  FillRoundedBox(*target, r, rad, bounds, colour);
}

void Canvas::Text(double x, double y, double size, bool bold, std::string_view utf8,
                  Rgba colour) const {
  const PixelRect bounds = Bounds();
  if (bounds.Empty()) return;
  Face& face = faces->FaceFor(bold, size * scaling.Scale);
  const std::u32string text = DecodeUtf8(utf8);
  const int64_t origin_x = scaling.OffsetX + static_cast<int64_t>(x * scaling.Scale);
  const int64_t baseline = scaling.OffsetY + static_cast<int64_t>(y * scaling.Scale);
  // Kerning and advances add up in 1/64 pixels. The shift below drops the fraction for placing a
  // glyph only: a pen at 650 draws from pixel 10 and still carries its 10/64 on.
  int64_t pen = origin_x * 64;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i > 0) pen += face.Kerning(text[i - 1], text[i]);
    const Glyph& glyph = face.GlyphFor(text[i]);
    const int64_t left = (pen >> 6) + glyph.left;
    const int64_t top = baseline - glyph.top;
    for (int row = 0; row < glyph.rows; ++row) {
      const int64_t ty = top + row;
      // This test must come before Row, which does not check that the line lies in the image.
      if (ty < bounds.top || ty >= bounds.bottom) continue;
      uint8_t* line = target->Row(static_cast<int>(ty));
      const uint8_t* coverage = glyph.coverage.data() + static_cast<size_t>(row) * glyph.width;
      for (int column = 0; column < glyph.width; ++column) {
        const int64_t tx = left + column;
        if (tx < bounds.left || tx >= bounds.right || coverage[column] == 0) continue;
        Blend(line + static_cast<size_t>(tx) * 4, colour, coverage[column]);
      }
    }
    pen += glyph.advance;
  }
}

void Canvas::Fitted(double x, double y, double max_width, double size, bool bold,
                    std::string_view utf8, Rgba colour) const {
  Face& face = faces->FaceFor(bold, size * scaling.Scale);
  std::u32string text = DecodeUtf8(utf8);
  if (text.size() > kFittedLimit) text.resize(kFittedLimit);
  const int64_t available = static_cast<int64_t>(max_width * scaling.Scale);
  if (WholePixels(face.Measure(text)) <= available) {
    this->Text(x, y, size, bold, EncodeUtf8(text), colour);
    return;
  }
  // Ends when the prefix and "…" fit together, or at 0, where "…" is drawn alone whatever its
  // width.
  size_t n = text.size();
  while (n > 0 && WholePixels(face.Measure(text.substr(0, n) + U"…")) > available) --n;
  this->Text(x, y, size, bold, EncodeUtf8(text.substr(0, n) + U"…"), colour);
}

void Canvas::Wrapped(double x, double y, double width, int max_lines, std::string_view utf8,
                     Rgba colour) const {
  Face& face = faces->FaceFor(false, 14 * scaling.Scale);
  const int64_t available = static_cast<int64_t>(width * scaling.Scale);
  std::u32string text = JoinWords(DecodeUtf8(utf8));
  if (text.size() > kWrappedLimit) {
    text.resize(kWrappedLimit);
    text.push_back(U'…');
  }
  std::u32string_view rest = text;
  for (int i = 0; !rest.empty() && i < max_lines; ++i) {
    const LineBreak line_break = BreakLine(face, rest, available);
    std::u32string line(rest.substr(0, line_break.end));
    rest.remove_prefix(line_break.next);
    // The line may now be too wide; Fitted then drops characters from its end, this "…" first, and
    // adds its own.
    if (i == max_lines - 1 && !rest.empty()) line = JoinWords(line) + U"…";
    Fitted(x, y + 22.0 * i, width, 14, false, EncodeUtf8(line), colour);
  }
}

double Canvas::Advance(double size, bool bold, std::string_view text) const {
  Face& face = faces->FaceFor(bold, size * scaling.Scale);
  // 1920 at a scale of 1.5 is 30 pixels, so 20 design units.
  return static_cast<double>(face.Measure(DecodeUtf8(text))) / 64.0 / scaling.Scale;
}

}  // namespace talmora::render
