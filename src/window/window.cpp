#include "window/window.h"

#include <SDL.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

#include "branding/assets.h"
#include "platform/atomic_write.h"
#include "platform/message_box.h"
#include "platform/user_cache.h"
#include "screen/renderer.h"
#include "screen/compose.h"
#include "screen/details_box.h"
#include "ui/layout.h"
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

void SetIcon(SDL_Window* window) {
  auto icon = render::DecodePng(branding::EmblemPng());
  if (!icon) return;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      icon->pixels.data(), icon->width, icon->height, 32, icon->width * 4, SDL_PIXELFORMAT_RGBA32);
  if (surface == nullptr) return;
  SDL_SetWindowIcon(window, surface);
  SDL_FreeSurface(surface);
}

// Sets an environment variable for its lifetime, unless the user set it already.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (std::getenv(name) == nullptr) set_ = ::setenv(name, value, 0) == 0;
  }
  ~ScopedVariable() {
    if (set_) ::unsetenv(name_);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  bool set_ = false;
};

}  // namespace

Status Run(ui::App& app, const Context& until, const std::function<void()>& after_first_frame) {
  if (!platform::DesktopAvailable()) return Fail(kNoDisplay);
  const char* display = std::getenv("DISPLAY");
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
  if (display != nullptr && *display != '\0') IgnoreVanishedWindows();
  SdlSession session;
  {
    // SDL opens the X input method, which parses the locale's whole compose table (thousands of
    // lines, a character at a time), for a window that takes no text: an empty table instead.
    // Put back at once, before any other thread of ours reads the environment, so that the game
    // started later inherits the user's own.
    ScopedVariable no_compose_table("XCOMPOSEFILE", "/dev/null");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return Fail(Error::Wrap(kNoDisplay.message() + ": " + SDL_GetError(), kNoDisplay));
  }
  session.started = true;

  auto renderer = screen::Renderer::New();
  if (!renderer) return Fail(renderer.error());
  if (auto cache = platform::UserCacheDir()) {
    (*renderer)->UseFrameCache(render::FrameCache(*cache, platform::ProgramBuildId()));
  }
  std::unique_ptr<SDL_Window, WindowDeleter> window(SDL_CreateWindow(
      "Talmora Launcher", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1200, 780,
      SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN));
  if (!window) return Fail("create launcher window failed");
  SetIcon(window.get());
  // Sized for the desktop's scale before it is first shown, and never beyond the work area:
  // centred in it, as the grown window could otherwise reach past the screen's edge.
  const double d = DesktopScale(window.get());
  const SDL_Rect work_area = WorkArea(window.get());
  const Size initial = Scaled(1200, 780, d, work_area);
  const Size minimum = Scaled(980, 670, d, work_area);
  SDL_SetWindowSize(window.get(), initial.width, initial.height);
  if (work_area.w > 0 && work_area.h > 0) {
    SDL_SetWindowPosition(window.get(), work_area.x + (work_area.w - initial.width) / 2,
                          work_area.y + (work_area.h - initial.height) / 2);
  }

  Controls controls;
  screen::DetailsBox details;
  ui::View view = app.State();
  controls.Sync(view);
  int width = 0, height = 0;
  SDL_GetWindowSize(window.get(), &width, &height);
  int64_t tick = 0;
  std::optional<FrameKey> shown;
  bool minimized = false;
  bool ready_called = false;
  const char* snapshot = std::getenv("TALMORA_VIEW_SNAPSHOT");

  // Draws and presents the frame for the current state, unless exactly that frame is on screen.
  auto present = [&]() -> Status {
    if (minimized || width <= 0 || height <= 0) return {};
    // A window made larger than the limit (without a window manager nothing enforces the
    // hints) is drawn once it is back within it: its surface alone would take gigabytes.
    int window_width = 0, window_height = 0;
    SDL_GetWindowSize(window.get(), &window_width, &window_height);
    if (window_width > kMaxSize || window_height > kMaxSize) return {};
    const screen::FrameInput input{width, height, controls.focus(), controls.hover(), controls.pressed(), tick};
    FrameKey key{input, view.DetailsOpen ? details.first_line() : -1, view};
    if (shown && *shown == key) return {};
    render::Image frame = screen::Compose(**renderer, input, view, details);
    SDL_Surface* surface = SDL_GetWindowSurface(window.get());
    if (surface == nullptr) return Fail(std::string("window surface: ") + SDL_GetError());
    SDL_LockSurface(surface);
    const int rows = std::min(surface->h, frame.height), columns = std::min(surface->w, frame.width);
    SDL_ConvertPixels(columns, rows, SDL_PIXELFORMAT_RGBA32, frame.pixels.data(), frame.width * 4,
                      surface->format->format, surface->pixels, surface->pitch);
    SDL_UnlockSurface(surface);
    if (SDL_UpdateWindowSurface(window.get()) != 0) return Fail(std::string("present: ") + SDL_GetError());
    shown = key;
    if (snapshot != nullptr && *snapshot != '\0') {
      // Which state the picture on screen shows, for comparing a screenshot with talmora-frame.
      (void)platform::AtomicWrite(std::string(snapshot) + ".frame",
                                  fmt::format("--width {} --height {} --focus {} --hover {} --pressed {} --tick {} "
                                              "--details-line {}",
                                              width, height, ui::ButtonNumber(controls.focus()),
                                              ui::ButtonNumber(controls.hover()),
                                              ui::ButtonNumber(controls.pressed()), tick, details.first_line()),
                                  0600);
      (void)platform::AtomicWrite(snapshot, ui::EncodeView(view), 0600);
    }
    return {};
  };
  auto click = [&](std::optional<ui::Button> button) {
    if (!button) return;
    app.Click(*button);
    view = app.State();
    controls.Sync(view);
  };
  auto layout = [&] { return ui::layoutFor(width, height); };

  SDL_ShowWindow(window.get());
  SDL_SetWindowMinimumSize(window.get(), minimum.width, minimum.height);
  SDL_SetWindowMaximumSize(window.get(), kMaxSize, kMaxSize);
  PublishSizeLimits(window.get(), minimum.width, minimum.height);
  if (auto drawn = present(); !drawn) return drawn;
  if (app.OnReady && !ready_called) {
    ready_called = true;
    if (auto ready = app.OnReady(); !ready) return ready;  // the window goes with `window`
  }
  if (after_first_frame) after_first_frame();
  (*renderer)->SaveFirstFrame();  // last: the health record and the background work come first

  Uint32 next_tick = SDL_GetTicks() + kTimerPeriodMs;
  for (;;) {
    if (until.Done()) return {};  // a termination signal: the caller cancels what runs
    if (SDL_TICKS_PASSED(SDL_GetTicks(), next_tick)) {
      // The 150 ms timer: follow the controller's state, and move the indeterminate progress.
      next_tick = SDL_GetTicks() + kTimerPeriodMs;
      ui::View current = app.State();
      if (current.RestartRequested && !current.Busy) return {};
      if (!(current == view) || current.Indeterminate()) {
        ++tick;
        view = std::move(current);
        controls.Sync(view);
      }
      // Controls appear, move and become enabled under a pointer that stands still.
      if (SDL_GetMouseFocus() == window.get()) {
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        controls.MouseMoved(layout(), x, y, view);
      }
    }
    const Uint32 now = SDL_GetTicks();
    const int wait = static_cast<int>(SDL_TICKS_PASSED(now, next_tick) ? 0 : next_tick - now);
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, wait) == 1) {
      switch (event.type) {
        case SDL_QUIT:
          if (!app.State().Busy) return {};
          break;
        case SDL_WINDOWEVENT:
          switch (event.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
              if (!app.State().Busy) return {};
              break;
            case SDL_WINDOWEVENT_MINIMIZED:
              minimized = true;
              break;
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_EXPOSED:
              minimized = false;
              shown.reset();  // the surface may have lost its pixels
              // Mapping the window rewrites its size hints; say the limits again.
              PublishSizeLimits(window.get(), minimum.width, minimum.height);
              break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
              if (event.window.data1 > 0 && event.window.data2 > 0) {
                width = std::min(event.window.data1, kMaxSize);
                height = std::min(event.window.data2, kMaxSize);
                if (width != event.window.data1 || height != event.window.data2) {
                  SDL_SetWindowSize(window.get(), width, height);
                }
              }
              break;
            case SDL_WINDOWEVENT_LEAVE:
              controls.MouseLeft();
              break;
            default:
              break;
          }
          break;
        case SDL_MOUSEMOTION:
          controls.MouseMoved(layout(), event.motion.x, event.motion.y, view);
          break;
        case SDL_MOUSEBUTTONDOWN:
          if (event.button.button == SDL_BUTTON_LEFT) {
            controls.MouseDown(layout(), event.button.x, event.button.y, view);
          }
          break;
        case SDL_MOUSEBUTTONUP:
          if (event.button.button == SDL_BUTTON_LEFT) {
            click(controls.MouseUp(layout(), event.button.x, event.button.y, view));
          }
          break;
        case SDL_MOUSEWHEEL:
          if (view.DetailsOpen) details.Scroll(-event.wheel.y * 3);
          break;
        case SDL_KEYDOWN: {
          const SDL_Keycode key = event.key.keysym.sym;
          const bool repeat = event.key.repeat != 0;
          if (key == SDLK_TAB) {
            controls.MoveFocus((event.key.keysym.mod & KMOD_SHIFT) != 0 ? -1 : +1, view);
          } else if ((key == SDLK_RETURN || key == SDLK_KP_ENTER || key == SDLK_SPACE) && !repeat) {
            view = app.State();
            click(controls.Activate(view));
          } else if (key == SDLK_ESCAPE && !repeat) {
            view = app.State();
            click(Controls::Escape(view));
          } else if (key == SDLK_c && (event.key.keysym.mod & KMOD_CTRL) != 0 && view.DetailsOpen) {
            SDL_SetClipboardText(view.Diagnostics().c_str());
          } else if (view.DetailsOpen && (key == SDLK_UP || key == SDLK_DOWN)) {
            details.Scroll(key == SDLK_UP ? -1 : 1);
          } else if (view.DetailsOpen && (key == SDLK_PAGEUP || key == SDLK_PAGEDOWN)) {
            details.Scroll(key == SDLK_PAGEUP ? -10 : 10);
          }
          break;
        }
        default:
          break;
      }
    }
    if (auto drawn = present(); !drawn) return drawn;
  }
}

}  // namespace talmora::window
