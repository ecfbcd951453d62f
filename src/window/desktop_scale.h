// How large the desktop wants its windows drawn, and where there is room for them. Apart from
// window.cpp because the X11 headers define names (Status, None) that clash with ours.
#pragma once

#include <SDL.h>

namespace talmora::window {

// The desktop's DPI for `window` divided by 96. On X11 the desktop's own setting, Xft.dpi in the
// X resource database; else the X screen's resolution (what the server was told, not a panel's
// physical density); else, and elsewhere, 96.
double DesktopScale(SDL_Window* window);

// The part of the window's display that windows may use (without panels and docks).
SDL_Rect WorkArea(SDL_Window* window);

}  // namespace talmora::window
