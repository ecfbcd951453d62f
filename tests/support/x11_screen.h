// The X server side of desktop tests: a private Xvfb display for one test, the pictures of
// windows on it (support/x11_capture.h), and input through xdotool.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "render/image.h"
#include "support/process.h"
#include "support/x11_capture.h"

namespace talmora::testing {

struct XvfbOptions {
  std::string screen = "1920x1200x24";
  int dpi = 96;  // the screen's resolution as the server reports it
};

class Xvfb {
 public:
  // Starts Xvfb on a free display number.
  explicit Xvfb(const XvfbOptions& options = {});
  ~Xvfb();
  const std::string& display() const { return display_; }

 private:
  std::string display_;
  int pid_ = -1;
};

// The viewable window whose title is exactly `title`, launcher window or message box alike,
// waiting up to `seconds` for it; 0 when none appears.
unsigned long FindWindow(const std::string& display, const std::string& title, double seconds = 10);

// What a run of a program that may show a window titled `title` came to.
struct WatchedRun {
  ProcessResult result;
  bool shown = false;   // such a window appeared while the program ran
  bool waited = false;  // and the program was still running when it was closed
};
// Runs `program` as RunProcess does and closes the first window titled `title` that appears
// while it runs, as a user clicking its close button would: a run that waits for a click (a
// message box) then fails a test instead of hanging it. `look`, when given, sees the window
// before it is closed.
WatchedRun RunClosingWindow(const std::string& display, const std::string& title,
                            const std::string& program, const std::vector<std::string>& args,
                            const ProcessOptions& options,
                            const std::function<void(unsigned long window)>& look = {});

struct SizeHints {
  int min_width = 0, min_height = 0, max_width = 0, max_height = 0;
};
// The window's WM_NORMAL_HINTS: the sizes a window manager lets the user resize it to.
SizeHints WindowSizeHints(const std::string& display, unsigned long window);

// The window's size in pixels, and where it is in its parent (the root window when there is
// no window manager); all 0 when it cannot be read.
struct WindowSize {
  int width = 0, height = 0;
  int x = 0, y = 0;
};
WindowSize WindowGeometry(const std::string& display, unsigned long window);

// The process that owns `window` (its _NET_WM_PID); 0 when it does not say.
int WindowPid(const std::string& display, unsigned long window);

// Puts `resources` ("Name: value" lines, as xrdb would) into the display's resource database,
// the RESOURCE_MANAGER property of its root window, for programs that connect afterwards.
void SetResources(const std::string& display, const std::string& resources);

// Runs xdotool with `args` on `display`; true when it succeeded.
bool XdoTool(const std::string& display, const std::vector<std::string>& args);

}  // namespace talmora::testing
