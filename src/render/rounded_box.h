// A filled rectangle with curved corners, anti-aliased. Its outline starts at (rad, 0) of the
// rectangle and cuts each corner with a quadratic curve whose control point is the corner; each
// pixel's coverage is the exact area of the outline inside it. Used by one thread at a time.
#pragma once

#include "base/geometry.h"
#include "render/image.h"

namespace talmora::render {

// `box` in pixels of `target`, `radius` in pixels (at most half the shorter side); only the
// pixels inside `bounds` are drawn, source-over.
void FillRoundedBox(Image& target, const PixelRect& box, float radius, const PixelRect& bounds,
                    Rgba colour);

}  // namespace talmora::render
