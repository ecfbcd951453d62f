#include "window/size_hints.h"

#include <SDL_syswm.h>
#include <X11/Xutil.h>

namespace talmora::window {

// SDL keeps the limits to itself on X11 once the window is shown; the window manager learns
// them from the window's size hints.
void PublishSizeLimits(SDL_Window* window, int min_width, int min_height) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  XSizeHints* hints = XAllocSizeHints();
  if (hints == nullptr) return;
  long supplied = 0;
  XGetWMNormalHints(info.info.x11.display, info.info.x11.window, hints, &supplied);
  hints->flags |= PMinSize | PMaxSize;
  hints->min_width = min_width;
  hints->min_height = min_height;
  hints->max_width = kMaxSize;
  hints->max_height = kMaxSize;
  XSetWMNormalHints(info.info.x11.display, info.info.x11.window, hints);
  XFlush(info.info.x11.display);
  XFree(hints);
}

}  // namespace talmora::window
