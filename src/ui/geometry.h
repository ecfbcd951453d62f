// Rectangles of the window: in design units (the 1200 × 780 design space) and in pixels. They
// are the 2-D layer's own (base/geometry.h), so that the canvas draws a control exactly where
// hit testing finds it.
#pragma once

#include "base/geometry.h"

namespace talmora::ui {

inline constexpr double kDesignWidth = 1200;
inline constexpr double kDesignHeight = 780;

using talmora::DesignRect;
using talmora::PixelRect;

}  // namespace talmora::ui
