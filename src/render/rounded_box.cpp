#include "render/rounded_box.h"

#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace talmora::render {
namespace {

// Curves are cut into lines no further than this from them, in pixels.
constexpr float kFlatness = 1.0f / 16;

// A closed outline in 1/units pixel (the rasterizer's coordinates are 16-bit).
class Outline {
 public:
  explicit Outline(int units) : units_(units) {}

  void Move(float x, float y) { Add(STBTT_vmove, x, y, 0, 0); }
  void Line(float x, float y) { Add(STBTT_vline, x, y, 0, 0); }
  void Curve(float control_x, float control_y, float x, float y) {
    Add(STBTT_vcurve, x, y, control_x, control_y);
  }

  // Coverage (0–255) of width × height pixels from the outline's origin.
  std::vector<uint8_t> Rasterize(int width, int height) {
    std::vector<uint8_t> coverage(static_cast<size_t>(width) * height);
    stbtt__bitmap bitmap{width, height, width, coverage.data()};
    const float scale = 1.0f / static_cast<float>(units_);
    stbtt_Rasterize(&bitmap, kFlatness, vertices_.data(), static_cast<int>(vertices_.size()), scale,
                    scale, 0, 0, 0, 0, 0, nullptr);
    return coverage;
  }

 private:
  void Add(unsigned char type, float x, float y, float control_x, float control_y) {
    stbtt_vertex vertex{};
    vertex.type = type;
    vertex.x = Unit(x);
    vertex.y = Unit(y);
    vertex.cx = Unit(control_x);
    vertex.cy = Unit(control_y);
    vertices_.push_back(vertex);
  }
  short Unit(float v) const { return static_cast<short>(std::lround(v * units_)); }

  int units_;
  std::vector<stbtt_vertex> vertices_;
};

// The largest fraction of a pixel, up to 1/64 (as fine as FreeType's outlines), at which
// `pixels` fits the rasterizer's coordinates.
int UnitsFor(int64_t pixels) {
  return static_cast<int>(std::clamp<int64_t>(32000 / std::max<int64_t>(pixels + 1, 1), 1, 64));
}

}  // namespace

void FillRoundedBox(Image& target, const PixelRect& box, float radius, const PixelRect& bounds,
                    Rgba colour) {
  const PixelRect drawn = box.Intersect(bounds).Intersect({0, 0, target.width, target.height});
  if (box.Empty() || drawn.Empty()) return;
  const int64_t width = box.Width(), height = box.Height();
  const float w = static_cast<float>(width), h = static_cast<float>(height), rad = radius;
  // The edges lie on whole pixels, so only the corner squares of `side` pixels are partly
  // covered, and the four alike, mirrored. When those squares would meet, the whole outline is
  // rasterized instead.
  const int64_t side = static_cast<int64_t>(std::ceil(rad));
  const bool whole = 2 * side > width || 2 * side > height;
  std::vector<uint8_t> coverage;
  if (whole) {
    Outline outline(UnitsFor(std::max(width, height)));
    outline.Move(rad, 0);
    outline.Line(w - rad, 0);
    outline.Curve(w, 0, w, rad);
    outline.Line(w, h - rad);
    outline.Curve(w, h, w - rad, h);
    outline.Line(rad, h);
    outline.Curve(0, h, 0, h - rad);
    outline.Line(0, rad);
    outline.Curve(0, 0, rad, 0);
    coverage = outline.Rasterize(static_cast<int>(width), static_cast<int>(height));
  } else if (side > 0) {
    const float s = static_cast<float>(side);
    Outline outline(UnitsFor(side));
    outline.Move(0, rad);
    outline.Curve(0, 0, rad, 0);
    outline.Line(s, 0);
    outline.Line(s, s);
    outline.Line(0, s);
    outline.Line(0, rad);
    coverage = outline.Rasterize(static_cast<int>(side), static_cast<int>(side));
  }
  for (int64_t y = drawn.top; y < drawn.bottom; ++y) {
    const int64_t row = y - box.top;
    const int64_t corner_row =
        whole ? row : (row < side ? row : (row >= height - side ? height - 1 - row : -1));
    uint8_t* line = target.Row(static_cast<int>(y));
    for (int64_t x = drawn.left; x < drawn.right; ++x) {
      const int64_t column = x - box.left;
      unsigned cover = 255;
      if (whole) {
        cover = coverage[static_cast<size_t>(row * width + column)];
      } else if (corner_row >= 0) {
        const int64_t corner_column =
            column < side ? column : (column >= width - side ? width - 1 - column : -1);
        if (corner_column >= 0)
          cover = coverage[static_cast<size_t>(corner_row * side + corner_column)];
      }
      Blend(line + x * 4, colour, cover);
    }
  }
}

}  // namespace talmora::render
