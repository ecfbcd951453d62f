// Rectangles of the window: in design units (the 1200 × 780 design space) and in pixels.
#pragma once

#include <cstdint>

namespace talmora::ui {

inline constexpr double kDesignWidth = 1200;
inline constexpr double kDesignHeight = 780;

struct DesignRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const DesignRect&) const = default;
};

struct PixelRect {
  int64_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  bool operator==(const PixelRect&) const = default;
  bool Contains(int64_t x, int64_t y) const { return left <= x && x < right && top <= y && y < bottom; }
  int64_t Width() const { return right - left; }
  int64_t Height() const { return bottom - top; }
};

}  // namespace talmora::ui
