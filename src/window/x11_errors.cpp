/*
 * Installs a process-wide Xlib error handler that swallows BadWindow and chains to the handler it
 * replaced.
 */
#include "window/x11_errors.h"

#include <X11/Xlib.h>

namespace talmora::window {
namespace {

XErrorHandler previous_handler = nullptr;

int HandleError(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow) return 0;
  return previous_handler != nullptr ? previous_handler(display, error) : 0;
}

}  // namespace

void IgnoreVanishedWindows() {
  XErrorHandler replaced = XSetErrorHandler(HandleError);
  // On a second call Xlib returns HandleError itself; storing that would make it call itself
  // without end.
  if (replaced != HandleError) previous_handler = replaced;
}

}  // namespace talmora::window
