// The launcher window without a window system: the state its frames are drawn from and every
// decision of its loop, shared by the SDL2 backend (window_sdl.cpp) and the Win32 one
// (window_win32.cpp). A backend opens the window, turns its system's events into the calls
// below, calls Tick every 150 ms, and puts the frames Present hands it on screen. Runs on the one
// thread that owns the window. With TALMORA_VIEW_SNAPSHOT=PATH in the environment, every frame
// put on screen also leaves the view it shows in PATH (JSON, as talmora-frame reads it) and its
// talmora-frame flags in PATH.frame, so that a screenshot can be checked against the renderer.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "render/image.h"
#include "ui/app.h"

namespace talmora::window {

// The keys the window acts on; the backend maps its system's codes to them.
enum class Key { kTab, kEnter, kSpace, kEscape, kCopy, kUp, kDown, kPageUp, kPageDown };

struct KeyPress {
  Key key;
  bool shift = false;   // Shift+Tab moves the focus back
  bool repeat = false;  // a held key clicks once
};

// A pixel of the client area.
struct Point {
  int x, y;
};

// What the backend does for the shared window.
class Surface {
 public:
  virtual ~Surface() = default;
  // Puts a whole frame (the client area's size, RGBA rows top to bottom) on screen.
  virtual Status Show(const render::Image& frame) = 0;
  // The pointer over the client area; nothing when it is elsewhere.
  virtual std::optional<Point> Pointer() = 0;
  // Ctrl+C in the details box.
  virtual void CopyText(const std::string& text) = 0;
};

class LauncherWindow {
 public:
  // Before the backend opens its window: the renderer with the frame cache starts on the first
  // frame on another thread while the window system comes up.
  static Result<std::unique_ptr<LauncherWindow>> New(ui::App& app);
  ~LauncherWindow();
  LauncherWindow(const LauncherWindow&) = delete;
  LauncherWindow& operator=(const LauncherWindow&) = delete;

  // The emblem for the window's icon (empty when it does not decode).
  const render::Image& icon();

  // Once the backend's window exists: where frames go and the client area's size.
  void Attach(Surface& surface, int width, int height);
  // Presents the first frame, then the app's OnReady, then `after_first_frame` (the work the
  // first frame does not show), then keeps the frame for the next start.
  Status ShowFirstFrame(const std::function<void()>& after_first_frame);

  // The 150 ms timer: follows the controller's state and moves the indeterminate progress.
  // False when a requested restart may close the window (nothing runs).
  bool Tick();
  // A close request (the close box, Alt+F4): false while an operation or the game runs.
  bool MayClose() const;

  void Resized(int width, int height);
  void Minimized(bool minimized);
  // The window system lost the pixels on screen: the next Present draws them again.
  void Exposed();
  void MouseMoved(int x, int y);
  void MouseLeft();
  void MouseDown(int x, int y);
  void MouseUp(int x, int y);
  // Lines to scroll the details box by (positive: down).
  void Wheel(int lines);
  void KeyDown(const KeyPress& press);

  // Draws and presents the frame for the current state, unless exactly that frame is on screen.
  Status Present();

 private:
  class Impl;
  explicit LauncherWindow(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace talmora::window
