// The window on SDL2 (X11 or Wayland): SDL's events turned into the shared window's calls, its
// frames put on the window's surface.
#include <SDL.h>

#include <algorithm>
#include <memory>

#include "platform/environment.h"
#include "platform/message_box.h"
#include "window/desktop_scale.h"
#include "window/launcher_window.h"
#include "window/size_hints.h"
#include "window/size_limits.h"
#include "window/window.h"
#include "window/x11_errors.h"

namespace talmora::window {

namespace {

constexpr Uint32 kTimerPeriodMs = 150;

struct SdlSession {
  bool started = false;
  ~SdlSession() {
    if (started) SDL_Quit();
  }
};

struct WindowDeleter {
  void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};

void SetIcon(SDL_Window* window, const render::Image& icon) {
  if (icon.Empty()) return;
  // SDL copies the pixels; it takes them as writable only by its signature.
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(icon.pixels.data()), icon.width,
                                         icon.height, 32, icon.width * 4, SDL_PIXELFORMAT_RGBA32);
  if (surface == nullptr) return;
  SDL_SetWindowIcon(window, surface);
  SDL_FreeSurface(surface);
}

// Before SDL starts: the hints and handlers SDL must find, then SDL itself.
Status StartSdl(SdlSession& session) {
  const std::string display = platform::EnvironmentVariable("DISPLAY").value_or("");
  // The X11 class, which desktops match with the .desktop entry's StartupWMClass.
  SDL_setenv("SDL_VIDEO_X11_WMCLASS", "TalmoraLauncher", 1);
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // Our frames are finished pixels: the window surface is the display server's own shared
  // memory image. An accelerated surface would load OpenGL, cost start-up time and memory, and
  // make SDL recreate the window the first time the surface is asked for.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // Termination signals are the caller's (`until`), not a quit event that a busy window ignores.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Before SDL starts: SDL keeps the handler it finds and puts it back when it quits, which is
  // when a late error about the closed window arrives.
  if (!display.empty()) IgnoreVanishedWindows();
  {
    // SDL opens the X input method, which parses the locale's whole compose table (thousands of
    // lines, a character at a time), for a window that takes no text: an empty table instead.
    // Put back at once, before any other thread of ours reads the environment, so that the game
    // started later inherits the user's own.
    platform::ScopedEnvironmentDefault no_compose_table("XCOMPOSEFILE", "/dev/null");
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
      return Fail(Error::Wrap(kNoDisplay.message() + ": " + SDL_GetError(), kNoDisplay));
  }
  session.started = true;
  // When no display answers, SDL falls back to drawing off screen: a window nobody sees, whose
  // first frame would count as the launcher coming up, and a supervisor waiting on it for ever.
  const std::string_view driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if (driver != "x11" && driver != "wayland") {
    return Fail(
        Error::Wrap(kNoDisplay.message() + ": no X11 or Wayland display answers", kNoDisplay));
  }
  return {};
}

// Sizes the hidden window for the desktop's scale, never beyond the work area, and centres it
// there (the grown window could otherwise reach past the screen's edge); gives the minimum size.
Size PlaceWindow(SDL_Window* window) {
  const double d = DesktopScale(window);
  const SDL_Rect area = WorkArea(window);
  const Size work_area{area.w, area.h};
  const Size initial = InitialSize(d, work_area);
  SDL_SetWindowSize(window, initial.width, initial.height);
  if (area.w > 0 && area.h > 0) {
    SDL_SetWindowPosition(window, area.x + (area.w - initial.width) / 2,
                          area.y + (area.h - initial.height) / 2);
  }
  return MinimumSize(d, work_area);
}

std::optional<Key> KeyOf(const SDL_Keysym& keysym) {
  switch (keysym.sym) {
    case SDLK_TAB: return Key::kTab;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return Key::kEnter;
    case SDLK_SPACE: return Key::kSpace;
    case SDLK_ESCAPE: return Key::kEscape;
    case SDLK_UP: return Key::kUp;
    case SDLK_DOWN: return Key::kDown;
    case SDLK_PAGEUP: return Key::kPageUp;
    case SDLK_PAGEDOWN: return Key::kPageDown;
    case SDLK_c:
      if ((keysym.mod & KMOD_CTRL) != 0) return Key::kCopy;
      return std::nullopt;
    default: return std::nullopt;
  }
}

// The SDL window under the shared one. The run loop is: follow the controller every 150 ms,
// dispatch one event, present what changed.
class SdlWindow : public Surface {
 public:
  SdlWindow(LauncherWindow& launcher, SDL_Window* window, Size minimum)
      : launcher_(launcher), window_(window), minimum_(minimum) {
    int width = 0, height = 0;
    SDL_GetWindowSize(window_, &width, &height);
    launcher_.Attach(*this, width, height);
  }

  // Shows the window with its first frame, then lets the work the first frame does not show
  // begin.
  Status ShowFirstFrame(const std::function<void()>& after_first_frame) {
    SDL_ShowWindow(window_);
    SDL_SetWindowMinimumSize(window_, minimum_.width, minimum_.height);
    SDL_SetWindowMaximumSize(window_, kMaxSize, kMaxSize);
    PublishSizeLimits(window_, minimum_.width, minimum_.height);
    return launcher_.ShowFirstFrame(after_first_frame);
  }

  // Until the window closes, `until` ends, or a frame cannot be presented.
  Status Loop(const Context& until) {
    Uint32 next_tick = SDL_GetTicks() + kTimerPeriodMs;
    for (;;) {
      if (until.Done()) return {};  // a termination signal: the caller cancels what runs
      if (SDL_TICKS_PASSED(SDL_GetTicks(), next_tick)) {
        next_tick = SDL_GetTicks() + kTimerPeriodMs;
        if (!launcher_.Tick()) return {};
      }
      const Uint32 now = SDL_GetTicks();
      const int wait = static_cast<int>(SDL_TICKS_PASSED(now, next_tick) ? 0 : next_tick - now);
      SDL_Event event;
      if (SDL_WaitEventTimeout(&event, wait) == 1 && !Dispatch(event)) return {};
      if (auto drawn = Present(); !drawn) return drawn;
    }
  }

  Status Show(const render::Image& frame) override {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) return Fail(std::string("window surface: ") + SDL_GetError());
    SDL_LockSurface(surface);
    const int rows = std::min(surface->h, frame.height),
              columns = std::min(surface->w, frame.width);
    SDL_ConvertPixels(columns, rows, SDL_PIXELFORMAT_RGBA32, frame.pixels.data(), frame.width * 4,
                      surface->format->format, surface->pixels, surface->pitch);
    SDL_UnlockSurface(surface);
    if (SDL_UpdateWindowSurface(window_) != 0)
      return Fail(std::string("present: ") + SDL_GetError());
    return {};
  }

  std::optional<Point> Pointer() override {
    if (SDL_GetMouseFocus() != window_) return std::nullopt;
    Point point{0, 0};
    SDL_GetMouseState(&point.x, &point.y);
    return point;
  }

  void CopyText(const std::string& text) override { SDL_SetClipboardText(text.c_str()); }

 private:
  Status Present() {
    // A window made larger than the limit (without a window manager nothing enforces the
    // hints) is drawn once it is back within it: its surface alone would take gigabytes.
    int window_width = 0, window_height = 0;
    SDL_GetWindowSize(window_, &window_width, &window_height);
    if (window_width > kMaxSize || window_height > kMaxSize) return {};
    return launcher_.Present();
  }

  // One event; false when it closes the window.
  bool Dispatch(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT: return !launcher_.MayClose();  // a close while busy is ignored
      case SDL_WINDOWEVENT: return WindowEvent(event.window);
      case SDL_MOUSEMOTION: launcher_.MouseMoved(event.motion.x, event.motion.y); return true;
      case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT)
          launcher_.MouseDown(event.button.x, event.button.y);
        return true;
      case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT)
          launcher_.MouseUp(event.button.x, event.button.y);
        return true;
      case SDL_MOUSEWHEEL: launcher_.Wheel(-event.wheel.y * 3); return true;
      case SDL_KEYDOWN:
        if (auto key = KeyOf(event.key.keysym)) {
          launcher_.KeyDown(
              {*key, (event.key.keysym.mod & KMOD_SHIFT) != 0, event.key.repeat != 0});
        }
        return true;
      default: return true;
    }
  }

  bool WindowEvent(const SDL_WindowEvent& event) {
    switch (event.event) {
      case SDL_WINDOWEVENT_CLOSE: return !launcher_.MayClose();
      case SDL_WINDOWEVENT_MINIMIZED: launcher_.Minimized(true); break;
      case SDL_WINDOWEVENT_RESTORED:
      case SDL_WINDOWEVENT_SHOWN:
      case SDL_WINDOWEVENT_EXPOSED:
        launcher_.Exposed();  // the surface may have lost its pixels
        // Mapping the window rewrites its size hints; say the limits again.
        PublishSizeLimits(window_, minimum_.width, minimum_.height);
        break;
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        if (event.data1 > 0 && event.data2 > 0) {
          const int width = std::min(event.data1, kMaxSize);
          const int height = std::min(event.data2, kMaxSize);
          launcher_.Resized(width, height);
          if (width != event.data1 || height != event.data2)
            SDL_SetWindowSize(window_, width, height);
        }
        break;
      case SDL_WINDOWEVENT_LEAVE: launcher_.MouseLeft(); break;
      default: break;
    }
    return true;
  }

  LauncherWindow& launcher_;
  SDL_Window* window_;
  const Size minimum_;
};

}  // namespace

Status Run(ui::App& app, const Context& until, const std::function<void()>& after_first_frame) {
  if (!platform::DesktopAvailable()) return Fail(kNoDisplay);
  SdlSession session;
  // Before SDL starts: what the first frame shows is read (or decoded) on another thread while
  // SDL waits for the display server.
  auto launcher = LauncherWindow::New(app);
  if (!launcher) return Fail(launcher.error());
  if (auto started = StartSdl(session); !started) return started;
  std::unique_ptr<SDL_Window, WindowDeleter> window(
      SDL_CreateWindow("Talmora Launcher", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1200,
                       780, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN));
  if (!window) return Fail("create launcher window failed");
  SdlWindow sdl(**launcher, window.get(), PlaceWindow(window.get()));
  SetIcon(window.get(), (*launcher)->icon());
  if (auto shown = sdl.ShowFirstFrame(after_first_frame); !shown) return shown;
  return sdl.Loop(until);
}

}  // namespace talmora::window
