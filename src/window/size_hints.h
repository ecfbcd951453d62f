// The window's smallest and largest sizes, told to the window manager. Apart from window.cpp
// because the X11 headers define names (Status, None) that clash with ours.
#pragma once

#include <SDL.h>

namespace talmora::window {

inline constexpr int kMaxSize = 4096;

void PublishSizeLimits(SDL_Window* window, int min_width, int min_height);

}  // namespace talmora::window
