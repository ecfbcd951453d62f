#include "window/size_limits.h"

#include <algorithm>

namespace talmora::window {
namespace {

// A size of the design space scaled by `d` (truncated, as the desktop's pixels are whole), kept
// inside `area` where that is known.
Size ScaledWithin(double width, double height, double d, Size area) {
  Size size{static_cast<int>(width * d), static_cast<int>(height * d)};
  if (area.width > 0) size.width = std::min(size.width, area.width);
  if (area.height > 0) size.height = std::min(size.height, area.height);
  return size;
}

}  // namespace

Size InitialSize(double d, Size work_area) { return ScaledWithin(1200, 780, d, work_area); }

Size MinimumSize(double d, Size work_area) { return ScaledWithin(980, 670, d, work_area); }

}  // namespace talmora::window
