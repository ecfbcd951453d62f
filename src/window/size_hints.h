// The window's smallest and largest sizes (size_limits.h), told to the X11 window manager. Apart
// from the window's other files because the X11 headers define names (Status, None) that clash
// with ours.
#pragma once

#include <SDL.h>

#include "window/size_limits.h"

namespace talmora::window {

void PublishSizeLimits(SDL_Window* window, int min_width, int min_height);

}  // namespace talmora::window
