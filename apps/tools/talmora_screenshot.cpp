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
#include "render/image.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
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
      if (std::strcmp(name, "Talmora Launcher") == 0 && XGetWindowAttributes(x, children[i], &attributes) != 0 &&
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
    if (std::string(argv[i]) == "--close") close = true;
    else out = argv[i];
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
  XWindowAttributes attributes{};
  XGetWindowAttributes(x, window, &attributes);
  XImage* shot = XGetImage(x, window, 0, 0, static_cast<unsigned>(attributes.width),
                           static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (shot == nullptr) {
    std::cerr << "cannot read the window\n";
    XCloseDisplay(x);
    return 1;
  }
  auto image = talmora::render::Image::Filled(attributes.width, attributes.height, {0, 0, 0, 255});
  for (int y = 0; y < attributes.height; ++y) {
    for (int column = 0; column < attributes.width; ++column) {
      const unsigned long pixel = XGetPixel(shot, column, y);
      uint8_t* p = image.Row(y) + static_cast<size_t>(column) * 4;
      p[0] = static_cast<uint8_t>((pixel & shot->red_mask) >> 16);
      p[1] = static_cast<uint8_t>((pixel & shot->green_mask) >> 8);
      p[2] = static_cast<uint8_t>(pixel & shot->blue_mask);
    }
  }
  XDestroyImage(shot);
  auto png = talmora::render::EncodePng(image);
  if (!png || !talmora::platform::AtomicWrite(out, std::string_view(reinterpret_cast<const char*>(png->data()), png->size()), 0644)) {
    std::cerr << "cannot write " << out << '\n';
    XCloseDisplay(x);
    return 1;
  }
  if (close) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    XSendEvent(x, window, False, NoEventMask, &event);
    XFlush(x);
  }
  XCloseDisplay(x);
  return 0;
}
