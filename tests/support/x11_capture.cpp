/*
 * Reads a window's pixels and posts a close request, each over an X connection opened and closed
 * within the call, so nothing is kept between calls. When the display cannot be opened, the caller
 * gets an empty image or no message is sent.
 */
#include "support/x11_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace talmora::testing {

render::Image Screenshot(const std::string& display, unsigned long window) {
  render::Image image;
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return image;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(x, window, &attributes) != 0) {
    XImage* shot = XGetImage(x, window, 0, 0, static_cast<unsigned>(attributes.width),
                             static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (shot != nullptr) {
      // Alpha is set to 255 here, as the loop writes only the three colour bytes.
      image = render::Image::Filled(attributes.width, attributes.height, {0, 0, 0, 255});
      for (int y = 0; y < attributes.height; ++y) {
        for (int column = 0; column < attributes.width; ++column) {
          const unsigned long pixel = XGetPixel(shot, column, y);
          uint8_t* p = image.Row(y) + static_cast<size_t>(column) * 4;
          // The shifts fit masks of 0xff0000, 0xff00 and 0xff: pixel 0x102030 gives 16, 32, 48.
          p[0] = static_cast<uint8_t>((pixel & shot->red_mask) >> 16);
          p[1] = static_cast<uint8_t>((pixel & shot->green_mask) >> 8);
          p[2] = static_cast<uint8_t>(pixel & shot->blue_mask);
        }
      }
      XDestroyImage(shot);
    }
  }
  XCloseDisplay(x);
  return image;
}

void RequestClose(const std::string& display, unsigned long window) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the X server delivers the event to the client that created the
  // window.
  XSendEvent(x, window, False, NoEventMask, &event);
  XFlush(x);
  XCloseDisplay(x);
}

}  // namespace talmora::testing
