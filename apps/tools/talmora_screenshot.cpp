// talmora-screenshot: saves the launcher window on an X display as a PNG, and can ask it to
// close, for the demo and for anyone documenting the launcher.
//
//   talmora-screenshot [--close] OUT.png      (the display is $DISPLAY)
//
// Finds the window titled "Talmora Launcher" (waiting up to 10 s), writes its pixels to OUT.png,
// then, with --close, asks it to close as a window manager's close button does. Exit status 1
// when there is no such window.
// Ours first: the X11 headers define Status and None as macros.
#include "platform/atomic_write.h"
#include "platform/environment.h"
#include "render/image.h"
#include "support/x11_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

namespace {

unsigned long FindLauncher(Display* x, Window root) {
  Window parent = 0, *children = nullptr;
  unsigned count = 0;
  unsigned long found = 0;
  if (XQueryTree(x, root, &root, &parent, &children, &count) == 0) return 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    char* name = nullptr;
    XWindowAttributes attributes{};
    if (XFetchName(x, children[i], &name) != 0 && name != nullptr) {
      if (std::strcmp(name, "Talmora Launcher") == 0 &&
          XGetWindowAttributes(x, children[i], &attributes) != 0 &&
          attributes.map_state == IsViewable) {
        found = children[i];
      }
      XFree(name);
    }
    if (found == 0) found = FindLauncher(x, children[i]);
  }
  if (children != nullptr) XFree(children);
  return found;
}

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  bool close = false;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--close")
      close = true;
    else
      out = argv[i];
  }
  if (out.empty()) {
    std::cerr << "usage: talmora-screenshot [--close] OUT.png\n";
    return 2;
  }
  XSetErrorHandler(IgnoreErrors);
  Display* x = XOpenDisplay(nullptr);
  if (x == nullptr) {
    std::cerr << "cannot open the display\n";
    return 1;
  }
  unsigned long window = 0;
  for (int i = 0; i < 100 && window == 0; ++i) {
    window = FindLauncher(x, DefaultRootWindow(x));
    if (window == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (window == 0) {
    std::cerr << "no Talmora Launcher window\n";
    XCloseDisplay(x);
    return 1;
  }
  const std::string display = talmora::platform::EnvironmentVariable("DISPLAY").value_or("");
  const auto image = talmora::testing::Screenshot(display, window);
  if (image.Empty()) {
    std::cerr << "cannot read the window\n";
    XCloseDisplay(x);
    return 1;
  }
  auto png = talmora::render::EncodePng(image);
  if (!png ||
      !talmora::platform::AtomicWrite(
          out, std::string_view(reinterpret_cast<const char*>(png->data()), png->size()), 0644)) {
    std::cerr << "cannot write " << out << '\n';
    XCloseDisplay(x);
    return 1;
  }
  if (close) talmora::testing::RequestClose(display, window);
  XCloseDisplay(x);
  return 0;
}
