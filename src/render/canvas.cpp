#include "render/canvas.h"

#include <ft2build.h>
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/font.h"
#include "render/line_break.h"
#include "render/renderer.h"
#include "render/utf8.h"

namespace talmora::render {
namespace {

constexpr size_t kFittedLimit = 512;
constexpr size_t kWrappedLimit = 2048;

struct SpanTarget {
  Image* image;
  Rgba colour;
};

void DrawSpans(int y, int count, const FT_Span* spans, void* user) {
  auto* target = static_cast<SpanTarget*>(user);
  const int row = -y - 1;
  if (row < 0 || row >= target->image->height) return;
  uint8_t* line = target->image->Row(row);
  for (int i = 0; i < count; ++i) {
    const int start = std::max<int>(spans[i].x, 0);
    const int end = std::min<int>(spans[i].x + spans[i].len, target->image->width);
    const Rgba c = target->colour;
    if (spans[i].coverage == 255 && c.a == 255) {
      // Solid runs: the colour copied, no blending.
      const uint8_t bytes[4] = {c.r, c.g, c.b, 255};
      for (int x = start; x < end; ++x) std::memcpy(line + static_cast<size_t>(x) * 4, bytes, 4);
      continue;
    }
    for (int x = start; x < end; ++x) Blend(line + static_cast<size_t>(x) * 4, c, spans[i].coverage);
  }
}

// Whole pixels of a width in 1/64 pixels, rounded up.
int64_t Pixels(int64_t width) { return (width + 63) / 64; }

}  // namespace

void Canvas::box(double x, double y, double w, double h, double radius, Rgba colour) const {
  const ui::PixelRect r = layout.rect(x, y, w, h);
  if (r.left >= r.right || r.top >= r.bottom || target->Empty()) return;
  const float width = static_cast<float>(r.Width()), height = static_cast<float>(r.Height());
  const float rad = std::min(static_cast<float>(radius * layout.Scale), std::min(width, height) / 2);
  auto point = [&](float px, float py) {
    return FT_Vector{static_cast<FT_Pos>(std::lround((static_cast<float>(r.left) + px) * 64)),
                     static_cast<FT_Pos>(std::lround(-(static_cast<float>(r.top) + py) * 64))};
  };
  FT_Vector points[] = {point(rad, 0),          point(width - rad, 0), point(width, 0),
                        point(width, rad),      point(width, height - rad), point(width, height),
                        point(width - rad, height), point(rad, height), point(0, height),
                        point(0, height - rad), point(0, rad),          point(0, 0)};
  char tags[] = {FT_CURVE_TAG_ON, FT_CURVE_TAG_ON, FT_CURVE_TAG_CONIC, FT_CURVE_TAG_ON,
                 FT_CURVE_TAG_ON, FT_CURVE_TAG_CONIC, FT_CURVE_TAG_ON, FT_CURVE_TAG_ON,
                 FT_CURVE_TAG_CONIC, FT_CURVE_TAG_ON, FT_CURVE_TAG_ON, FT_CURVE_TAG_CONIC};
  short contours[] = {11};
  FT_Outline outline{};
  outline.n_contours = 1;
  outline.n_points = 12;
  outline.points = points;
  outline.tags = tags;
  outline.contours = contours;
  SpanTarget span_target{target, colour};
  FT_Raster_Params params{};
  params.source = &outline;
  params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
  params.gray_spans = DrawSpans;
  params.user = &span_target;
  params.clip_box = {0, -target->height, target->width, 0};
  FT_Outline_Render(renderer->library(), &outline, &params);
}

void Canvas::text(double x, double y, double size, bool bold, std::string_view utf8,
                  Rgba colour) const {
  if (target->Empty()) return;
  Face& face = renderer->face(bold, size * layout.Scale);
  const std::u32string text = DecodeUtf8(utf8);
  const int64_t origin_x = layout.OffsetX + static_cast<int64_t>(x * layout.Scale);
  const int64_t baseline = layout.OffsetY + static_cast<int64_t>(y * layout.Scale);
  int64_t pen = origin_x * 64;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i > 0) pen += face.Kerning(text[i - 1], text[i]);
    const Glyph& glyph = face.GlyphFor(text[i]);
    const int64_t left = (pen >> 6) + glyph.left;
    const int64_t top = baseline - glyph.top;
    for (int row = 0; row < glyph.rows; ++row) {
      const int64_t ty = top + row;
      if (ty < 0 || ty >= target->height) continue;
      uint8_t* line = target->Row(static_cast<int>(ty));
      const uint8_t* coverage = glyph.coverage.data() + static_cast<size_t>(row) * glyph.width;
      for (int column = 0; column < glyph.width; ++column) {
        const int64_t tx = left + column;
        if (tx < 0 || tx >= target->width || coverage[column] == 0) continue;
        Blend(line + static_cast<size_t>(tx) * 4, colour, coverage[column]);
      }
    }
    pen += glyph.advance;
  }
}

void Canvas::fitted(bool bold, std::string_view utf8, double x, double y, double max_width,
                    double size, Rgba colour) const {
  Face& face = renderer->face(bold, size * layout.Scale);
  std::u32string text = DecodeUtf8(utf8);
  if (text.size() > kFittedLimit) text.resize(kFittedLimit);
  const int64_t available = static_cast<int64_t>(max_width * layout.Scale);
  if (Pixels(face.Measure(text)) <= available) {
    this->text(x, y, size, bold, EncodeUtf8(text), colour);
    return;
  }
  size_t n = text.size();
  while (n > 0 && Pixels(face.Measure(text.substr(0, n) + U"…")) > available) --n;
  this->text(x, y, size, bold, EncodeUtf8(text.substr(0, n) + U"…"), colour);
}

void Canvas::wrapped(std::string_view utf8, int max_lines, double x, double y, double width,
                     Rgba colour) const {
  Face& face = renderer->face(false, 14 * layout.Scale);
  const int64_t available = static_cast<int64_t>(width * layout.Scale);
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
    fitted(false, EncodeUtf8(line), x, y + 22.0 * i, width, 14, colour);
  }
}

double Canvas::advance(bool bold, double size, std::string_view text) const {
  Face& face = renderer->face(bold, size * layout.Scale);
  return static_cast<double>(face.Measure(DecodeUtf8(text))) / 64.0 / layout.Scale;
}

}  // namespace talmora::render
