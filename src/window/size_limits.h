// The window's sizes, the same arithmetic on every platform: the design space (1200 x 780) scaled
// by the desktop's DPI over 96, never larger than the work area the desktop leaves for windows.
#pragma once

namespace talmora::window {

// Beyond it a frame alone would take gigabytes.
inline constexpr int kMaxSize = 4096;

// In pixels; 0 for a side that is not known.
struct Size {
  int width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

// The client area the window opens with, for scale `d` (DPI / 96) in `work_area`.
Size InitialSize(double d, Size work_area);
// The smallest client area the user may make it.
Size MinimumSize(double d, Size work_area);

}  // namespace talmora::window
