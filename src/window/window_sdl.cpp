#include "window/window.h"

#include <SDL.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/atomic_write_unflushed.h"
#include "platform/environment.h"
#include "platform/message_box.h"
#include "platform/user_cache.h"
#include "screen/compose.h"
#include "screen/details_box.h"
#include "screen/renderer.h"
#include "ui/layout.h"
#include "ui/panels.h"
#include "ui/view_json.h"
#include "window/controls.h"
#include "window/desktop_scale.h"
#include "window/size_limits.h"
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

// What the last presented frame was drawn for; an equal request reuses it.
struct FrameKey {
  screen::FrameInput input;
  int details_line = -1;
  ui::View view;
  bool operator==(const FrameKey&) const = default;
};

// A size of the design space scaled by `d`, kept inside `area` when that is known.
struct Size {
  int width, height;
};
Size Scaled(double width, double height, double d, const SDL_Rect& area) {
  Size size{static_cast<int>(width * d), static_cast<int>(height * d)};
  if (area.w > 0) size.width = std::min(size.width, area.w);
  if (area.h > 0) size.height = std::min(size.height, area.h);
  return size;
}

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
  const SDL_Rect work_area = WorkArea(window);
  const Size initial = Scaled(1200, 780, d, work_area);
  SDL_SetWindowSize(window, initial.width, initial.height);
  if (work_area.w > 0 && work_area.h > 0) {
    SDL_SetWindowPosition(window, work_area.x + (work_area.w - initial.width) / 2,
                          work_area.y + (work_area.h - initial.height) / 2);
  }
  return Scaled(980, 670, d, work_area);
}

// The open window and the state its frames are drawn from. The run loop is: follow the
// controller every 150 ms, dispatch one event, present what changed.
class LauncherWindow {
 public:
  LauncherWindow(ui::App& app, SDL_Window* window, screen::Renderer& renderer, Size minimum)
      : app_(app),
        window_(window),
        renderer_(renderer),
        minimum_(minimum),
        view_(app.State()),
        snapshot_(platform::EnvironmentVariable("TALMORA_VIEW_SNAPSHOT").value_or("")) {
    controls_.Sync(view_);
    SDL_GetWindowSize(window_, &width_, &height_);
  }

  // Shows the window with its first frame, then lets the work the first frame does not show
  // begin.
  Status ShowFirstFrame(const std::function<void()>& after_first_frame) {
    SDL_ShowWindow(window_);
    SDL_SetWindowMinimumSize(window_, minimum_.width, minimum_.height);
    SDL_SetWindowMaximumSize(window_, kMaxSize, kMaxSize);
    PublishSizeLimits(window_, minimum_.width, minimum_.height);
    if (auto drawn = Present(); !drawn) return drawn;
    if (app_.OnReady) {
      if (auto ready = app_.OnReady(); !ready) return ready;  // the window goes with the caller's
    }
    if (after_first_frame) after_first_frame();
    renderer_.SaveFirstFrame();  // last: the health record and the background work come first
    return {};
  }

  // Until the window closes, `until` ends, or a frame cannot be presented.
  Status Loop(const Context& until) {
    Uint32 next_tick = SDL_GetTicks() + kTimerPeriodMs;
    for (;;) {
      if (until.Done()) return {};  // a termination signal: the caller cancels what runs
      if (SDL_TICKS_PASSED(SDL_GetTicks(), next_tick)) {
        next_tick = SDL_GetTicks() + kTimerPeriodMs;
        if (!FollowState()) return {};
      }
      const Uint32 now = SDL_GetTicks();
      const int wait = static_cast<int>(SDL_TICKS_PASSED(now, next_tick) ? 0 : next_tick - now);
      SDL_Event event;
      if (SDL_WaitEventTimeout(&event, wait) == 1 && !Dispatch(event)) return {};
      if (auto drawn = Present(); !drawn) return drawn;
    }
  }

 private:
  // The 150 ms timer: follow the controller's state, and move the indeterminate progress.
  // False when a requested restart may close the window.
  bool FollowState() {
    ui::View current = Shown();
    if (current.RestartRequested && !current.Busy) return false;
    if (!(current == view_) || current.Indeterminate()) {
      ++tick_;
      view_ = std::move(current);
      controls_.Sync(view_);
    }
    // Controls appear, move and become enabled under a pointer that stands still.
    if (SDL_GetMouseFocus() == window_) {
      int x = 0, y = 0;
      SDL_GetMouseState(&x, &y);
      controls_.MouseMoved(layout(), x, y, view_);
    }
    return true;
  }

  // One event; false when it closes the window.
  bool Dispatch(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT: return app_.State().Busy;  // a close while busy is ignored
      case SDL_WINDOWEVENT: return WindowEvent(event.window);
      case SDL_MOUSEMOTION:
        controls_.MouseMoved(layout(), event.motion.x, event.motion.y, view_);
        return true;
      case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT) {
          controls_.MouseDown(layout(), event.button.x, event.button.y, view_);
        }
        return true;
      case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT) {
          Click(controls_.MouseUp(layout(), event.button.x, event.button.y, view_));
        }
        return true;
      case SDL_MOUSEWHEEL:
        if (view_.DetailsOpen) details_.Scroll(-event.wheel.y * 3);
        return true;
      case SDL_KEYDOWN: Key(event.key); return true;
      default: return true;
    }
  }

  bool WindowEvent(const SDL_WindowEvent& event) {
    switch (event.event) {
      case SDL_WINDOWEVENT_CLOSE: return app_.State().Busy;
      case SDL_WINDOWEVENT_MINIMIZED: minimized_ = true; break;
      case SDL_WINDOWEVENT_RESTORED:
      case SDL_WINDOWEVENT_SHOWN:
      case SDL_WINDOWEVENT_EXPOSED:
        minimized_ = false;
        shown_.reset();  // the surface may have lost its pixels
        // Mapping the window rewrites its size hints; say the limits again.
        PublishSizeLimits(window_, minimum_.width, minimum_.height);
        break;
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        if (event.data1 > 0 && event.data2 > 0) {
          width_ = std::min(event.data1, kMaxSize);
          height_ = std::min(event.data2, kMaxSize);
          if (width_ != event.data1 || height_ != event.data2)
            SDL_SetWindowSize(window_, width_, height_);
        }
        break;
      case SDL_WINDOWEVENT_LEAVE: controls_.MouseLeft(); break;
      default: break;
    }
    return true;
  }

  void Key(const SDL_KeyboardEvent& event) {
    const SDL_Keycode key = event.keysym.sym;
    const bool repeat = event.repeat != 0;
    if (key == SDLK_TAB) {
      controls_.MoveFocus((event.keysym.mod & KMOD_SHIFT) != 0 ? -1 : +1, view_);
    } else if ((key == SDLK_RETURN || key == SDLK_KP_ENTER || key == SDLK_SPACE) && !repeat) {
      view_ = Shown();
      Click(controls_.Activate(view_));
    } else if (key == SDLK_ESCAPE && !repeat) {
      view_ = Shown();
      Click(Controls::Escape(view_));
    } else if (key == SDLK_c && (event.keysym.mod & KMOD_CTRL) != 0 && view_.DetailsOpen) {
      SDL_SetClipboardText(view_.Diagnostics().c_str());
    } else if (view_.DetailsOpen && (key == SDLK_UP || key == SDLK_DOWN)) {
      details_.Scroll(key == SDLK_UP ? -1 : 1);
    } else if (view_.DetailsOpen && (key == SDLK_PAGEUP || key == SDLK_PAGEDOWN)) {
      details_.Scroll(key == SDLK_PAGEUP ? -10 : 10);
    }
  }

  // A panel toggle stays in the window; every other click goes to the controller with the
  // panels it was made among.
  void Click(std::optional<ui::Button> button) {
    if (!button) return;
    if (ui::TogglesPanel(*button)) {
      panels_ = ui::Toggle(panels_, *button, Shown());
    } else {
      app_.Click(*button, panels_);
    }
    view_ = Shown();
    controls_.Sync(view_);
  }

  // The controller's view with the window's panels in it: what is drawn, hit and focused.
  ui::View Shown() const { return ui::WithPanels(app_.State(), panels_); }

  ui::Layout layout() const { return ui::layoutFor(width_, height_); }

  // Draws and presents the frame for the current state, unless exactly that frame is on screen.
  Status Present() {
    if (minimized_ || width_ <= 0 || height_ <= 0) return {};
    // A window made larger than the limit (without a window manager nothing enforces the
    // hints) is drawn once it is back within it: its surface alone would take gigabytes.
    int window_width = 0, window_height = 0;
    SDL_GetWindowSize(window_, &window_width, &window_height);
    if (window_width > kMaxSize || window_height > kMaxSize) return {};
    const screen::FrameInput input{
        width_, height_, controls_.focus(), controls_.hover(), controls_.pressed(), tick_};
    FrameKey key{input, view_.DetailsOpen ? details_.first_line() : -1, view_};
    if (shown_ && *shown_ == key) return {};
    const render::Image frame = screen::Compose(renderer_, input, view_, details_);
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
    shown_ = key;
    if (!snapshot_.empty()) WriteSnapshot();
    return {};
  }

  // Which state the picture on screen shows, for comparing a screenshot with talmora-frame. Not
  // flushed: it is written after every frame, and nothing needs it to outlast a crash.
  void WriteSnapshot() const {
    (void)platform::AtomicWriteUnflushed(
        snapshot_ + ".frame",
        fmt::format("--width {} --height {} --focus {} --hover {} --pressed {} --tick {} "
                    "--details-line {}",
                    width_, height_, ui::ButtonNumber(controls_.focus()),
                    ui::ButtonNumber(controls_.hover()), ui::ButtonNumber(controls_.pressed()),
                    tick_, details_.first_line()),
        0600);
    (void)platform::AtomicWriteUnflushed(snapshot_, ui::EncodeView(view_), 0600);
  }

  ui::App& app_;
  SDL_Window* window_;
  screen::Renderer& renderer_;
  const Size minimum_;
  Controls controls_;
  ui::Panels panels_;
  screen::DetailsBox details_;
  ui::View view_;
  int width_ = 0, height_ = 0;
  int64_t tick_ = 0;
  std::optional<FrameKey> shown_;
  bool minimized_ = false;
  const std::string snapshot_;
};

}  // namespace

Status Run(ui::App& app, const Context& until, const std::function<void()>& after_first_frame) {
  if (!platform::DesktopAvailable()) return Fail(kNoDisplay);
  SdlSession session;
  // Before SDL starts: what the first frame shows is read (or decoded) on another thread while
  // SDL waits for the display server.
  auto renderer = screen::Renderer::New();
  if (!renderer) return Fail(renderer.error());
  if (auto cache = platform::UserCacheDir()) {
    (*renderer)->UseFrameCache(render::FrameCache(*cache, platform::ProgramBuildId()));
  }
  (*renderer)->PrepareFirstFrame();
  if (auto started = StartSdl(session); !started) return started;
  std::unique_ptr<SDL_Window, WindowDeleter> window(
      SDL_CreateWindow("Talmora Launcher", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1200,
                       780, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN));
  if (!window) return Fail("create launcher window failed");
  LauncherWindow launcher(app, window.get(), **renderer, PlaceWindow(window.get()));
  SetIcon(window.get(), (*renderer)->icon());
  if (auto shown = launcher.ShowFirstFrame(after_first_frame); !shown) return shown;
  return launcher.Loop(until);
}

}  // namespace talmora::window
