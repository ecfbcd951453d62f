// Rectangles of a design space (fractional units) and of whole pixels, and the uniform scaling
// with a whole-pixel offset that maps the one onto the other: what hit testing and drawing share,
// so that a control is drawn exactly where it is clicked. Pure; safe from any thread.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace talmora {

struct DesignRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const DesignRect&) const = default;
};

struct PixelRect {
  int64_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  bool operator==(const PixelRect&) const = default;
  bool Contains(int64_t x, int64_t y) const {
    return left <= x && x < right && top <= y && y < bottom;
  }
  int64_t Width() const { return right - left; }
  int64_t Height() const { return bottom - top; }
  bool Empty() const { return left >= right || top >= bottom; }
  // The pixels in both; an empty rectangle when they do not meet.
  PixelRect Intersect(const PixelRect& other) const {
    PixelRect r{std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
                std::min(bottom, other.bottom)};
    if (r.Empty()) return {};
    return r;
  }
};

struct Scaling {
  double Scale = 1;
  int64_t OffsetX = 0;
  int64_t OffsetY = 0;

  bool operator==(const Scaling&) const = default;

  // Each edge at its nearest pixel (halves away from zero); a negative size is normalised.
  PixelRect rect(double x, double y, double width, double height) const {
    auto nearest = [](double v) { return static_cast<int64_t>(std::round(v)); };
    PixelRect r{OffsetX + nearest(x * Scale), OffsetY + nearest(y * Scale),
                OffsetX + nearest((x + width) * Scale), OffsetY + nearest((y + height) * Scale)};
    if (r.right < r.left) std::swap(r.left, r.right);
    if (r.bottom < r.top) std::swap(r.top, r.bottom);
    return r;
  }
  PixelRect rect(const DesignRect& r) const { return rect(r.x, r.y, r.width, r.height); }
};

}  // namespace talmora
