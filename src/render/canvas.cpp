#include "render/canvas.h"

#include <ft2build.h>
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/font.h"
#include "render/line_break.h"
#include "render/utf8.h"

namespace talmora::render {
namespace {

constexpr size_t kFittedLimit = 512;
constexpr size_t kWrappedLimit = 2048;

struct SpanTarget {
  Image* image;
  PixelRect bounds;
  Rgba colour;
};

void DrawSpans(int y, int count, const FT_Span* spans, void* user) {
  auto* target = static_cast<SpanTarget*>(user);
  const int row = -y - 1;
  if (row < target->bounds.top || row >= target->bounds.bottom) return;
  uint8_t* line = target->image->Row(row);
  for (int i = 0; i < count; ++i) {
    const int start = static_cast<int>(std::max<int64_t>(spans[i].x, target->bounds.left));
    const int end =
        static_cast<int>(std::min<int64_t>(spans[i].x + spans[i].len, target->bounds.right));
    const Rgba c = target->colour;
    if (spans[i].coverage == 255 && c.a == 255) {
      // Solid runs: the colour copied, no blending.
      const uint8_t bytes[4] = {c.r, c.g, c.b, 255};
      for (int x = start; x < end; ++x) std::memcpy(line + static_cast<size_t>(x) * 4, bytes, 4);
      continue;
    }
    for (int x = start; x < end; ++x)
      Blend(line + static_cast<size_t>(x) * 4, c, spans[i].coverage);
  }
}

}  // namespace

PixelRect Canvas::Bounds() const {
  const PixelRect image{0, 0, target->width, target->height};
  return clip ? image.Intersect(*clip) : image;
}

Canvas Canvas::Clipped(const DesignRect& r) const {
  Canvas inside = *this;
  inside.clip = Bounds().Intersect(scaling.rect(r));
  return inside;
}

void Canvas::Box(double x, double y, double w, double h, double radius, Rgba colour) const {
  const PixelRect r = scaling.rect(x, y, w, h);
  const PixelRect bounds = Bounds();
  if (r.Empty() || bounds.Empty() || r.Intersect(bounds).Empty()) return;
  const float width = static_cast<float>(r.Width()), height = static_cast<float>(r.Height());
  const float rad =
      std::min(static_cast<float>(radius * scaling.Scale), std::min(width, height) / 2);
  auto point = [&](float px, float py) {
    return FT_Vector{static_cast<FT_Pos>(std::lround((static_cast<float>(r.left) + px) * 64)),
                     static_cast<FT_Pos>(std::lround(-(static_cast<float>(r.top) + py) * 64))};
  };
  FT_Vector points[] = {point(rad, 0),
                        point(width - rad, 0),
                        point(width, 0),
                        point(width, rad),
                        point(width, height - rad),
                        point(width, height),
                        point(width - rad, height),
                        point(rad, height),
                        point(0, height),
                        point(0, height - rad),
                        point(0, rad),
                        point(0, 0)};
  char tags[] = {FT_CURVE_TAG_ON,    FT_CURVE_TAG_ON,    FT_CURVE_TAG_CONIC, FT_CURVE_TAG_ON,
                 FT_CURVE_TAG_ON,    FT_CURVE_TAG_CONIC, FT_CURVE_TAG_ON,    FT_CURVE_TAG_ON,
                 FT_CURVE_TAG_CONIC, FT_CURVE_TAG_ON,    FT_CURVE_TAG_ON,    FT_CURVE_TAG_CONIC};
  short contours[] = {11};
  FT_Outline outline{};
  outline.n_contours = 1;
  outline.n_points = 12;
  outline.points = points;
  outline.tags = tags;
  outline.contours = contours;
  SpanTarget span_target{target, bounds, colour};
  FT_Raster_Params params{};
  params.source = &outline;
  params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
  params.gray_spans = DrawSpans;
  params.user = &span_target;
  params.clip_box = {static_cast<FT_Pos>(bounds.left), static_cast<FT_Pos>(-bounds.bottom),
                     static_cast<FT_Pos>(bounds.right), static_cast<FT_Pos>(-bounds.top)};
  FT_Outline_Render(faces->library(), &outline, &params);
}

void Canvas::Text(double x, double y, double size, bool bold, std::string_view utf8,
                  Rgba colour) const {
  const PixelRect bounds = Bounds();
  if (bounds.Empty()) return;
  Face& face = faces->FaceFor(bold, size * scaling.Scale);
  const std::u32string text = DecodeUtf8(utf8);
  const int64_t origin_x = scaling.OffsetX + static_cast<int64_t>(x * scaling.Scale);
  const int64_t baseline = scaling.OffsetY + static_cast<int64_t>(y * scaling.Scale);
  int64_t pen = origin_x * 64;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i > 0) pen += face.Kerning(text[i - 1], text[i]);
    const Glyph& glyph = face.GlyphFor(text[i]);
    const int64_t left = (pen >> 6) + glyph.left;
    const int64_t top = baseline - glyph.top;
    for (int row = 0; row < glyph.rows; ++row) {
      const int64_t ty = top + row;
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
    if (i == max_lines - 1 && !rest.empty()) line = JoinWords(line) + U"…";
    Fitted(x, y + 22.0 * i, width, 14, false, EncodeUtf8(line), colour);
  }
}

double Canvas::Advance(double size, bool bold, std::string_view text) const {
  Face& face = faces->FaceFor(bold, size * scaling.Scale);
  return static_cast<double>(face.Measure(DecodeUtf8(text))) / 64.0 / scaling.Scale;
}

}  // namespace talmora::render
