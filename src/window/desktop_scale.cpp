/*
 * Asks X11 and SDL how large to draw the window and how much room it has. Both functions have a
 * fallback instead of an error: scale 1, or an empty rectangle for an unknown work area.
 */
#include "window/desktop_scale.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <cmath>
#include <cstdlib>
#include <initializer_list>

namespace talmora::window {
namespace {

constexpr double kDefaultDpi = 96;

// Allows scales from 0.25 (24 / 96) to 10 (960 / 96). The 0 that the two sources return for
// "absent" fails here too, which moves DesktopScale on to the next source.
bool Sane(double dpi) { return std::isfinite(dpi) && dpi >= 24 && dpi <= 960; }

// "Xft.dpi" as the desktop (or xrdb) put it into the resource database; 0 when absent.
double ResourceDpi(Display* display) {
  const char* resources = XResourceManagerString(display);
  if (resources == nullptr) return 0;
  XrmInitialize();
  XrmDatabase database = XrmGetStringDatabase(resources);
  if (database == nullptr) return 0;
  char* type = nullptr;
  XrmValue value{};
  double dpi = 0;
  if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr) {
    char* end = nullptr;
    dpi = std::strtod(value.addr, &end);
    if (end == value.addr) dpi = 0;
  }
  XrmDestroyDatabase(database);
  return dpi;
}

// The screen's resolution in whole dots per inch; 0 when the server gives no size.
double ScreenDpi(Display* display) {
  const int screen = DefaultScreen(display);
  const int millimetres = DisplayWidthMM(display, screen);
  if (millimetres <= 0) return 0;
  // 25.4 millimetres make an inch: 1920 pixels across 508 mm give 96.
  return std::round(DisplayWidth(display, screen) * 25.4 / millimetres);
}

}  // namespace

double DesktopScale(SDL_Window* window) {
  SDL_SysWMinfo info;
  // SDL checks this version to know the layout of `info`, so it must be set before the call.
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
    return 1;
  }
  for (double dpi : {ResourceDpi(info.info.x11.display), ScreenDpi(info.info.x11.display)}) {
    if (Sane(dpi)) return dpi / kDefaultDpi;
  }
  return 1;
}

SDL_Rect WorkArea(SDL_Window* window) {
  SDL_Rect area{0, 0, 0, 0};
  const int display = SDL_GetWindowDisplayIndex(window);
  if (SDL_GetDisplayUsableBounds(display < 0 ? 0 : display, &area) != 0) area = {0, 0, 0, 0};
  return area;
}

}  // namespace talmora::window
