// What the desktop tests and talmora-screenshot both do with a window on an X display: read its
// pixels and ask it to close. Only Xlib underneath, no test framework, so that the tool can
// link it too.
#pragma once

#include <string>

#include "render/image.h"

namespace talmora::testing {

// The pixels of `window` on `display` ("" for $DISPLAY) as RGBA; an empty image when it cannot
// be read.
render::Image Screenshot(const std::string& display, unsigned long window);

// Asks `window` to close, as a window manager's close button does (WM_DELETE_WINDOW).
void RequestClose(const std::string& display, unsigned long window);

}  // namespace talmora::testing
