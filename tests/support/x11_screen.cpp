#include "support/x11_screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/process.h"

extern char** environ;

namespace talmora::testing {

// Xvfb picks a free display itself and names it on a pipe (-displayfd): tests that start
// servers at the same time cannot end up sharing one.
Xvfb::Xvfb(const XvfbOptions& options) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return;
  std::vector<std::string> args{"Xvfb", "-displayfd", "3", "-screen", "0", options.screen, "-dpi",
                                std::to_string(options.dpi), "-nolisten", "tcp",
                                // Without clients the server would reset and drop the
                                // resources a test put there (a desktop session always has one).
                                "-noreset"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 01, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 01, 0);
  // The read end goes first: it may be descriptor 3 itself.
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 3);
  const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    return;
  }
  pid_ = pid;
  std::string number;
  char c = 0;
  while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(pipe_fds[0]);
  if (number.empty()) return;
  display_ = ":" + number;
}

Xvfb::~Xvfb() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

bool XdoTool(const std::string& display, const std::vector<std::string>& args) {
  ProcessOptions options;
  options.set_env["DISPLAY"] = display;
  return RunProcess("/usr/bin/xdotool", args, options).exit_code == 0;
}

namespace {

// A window that went away between two calls is no reason to end the test process.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

namespace {

// A property's bytes as stored, whatever its type; empty when absent.
std::string PropertyBytes(Display* x, Window window, Atom property) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string bytes;
  if (XGetWindowProperty(x, window, property, 0, 1024, False, AnyPropertyType, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr && format == 8) {
    bytes.assign(reinterpret_cast<const char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  return bytes;
}

// The viewable windows titled `title`, below `parent`. The title is compared as bytes, in
// _NET_WM_NAME (UTF-8) and in WM_NAME: a program's locale decides the encoding of the latter (an
// SDL message box under a UTF-8 locale stores it as "UTF-8", which xdotool's search cannot read),
// and a test must find a window whatever locale the machine runs in.
void FindTitled(Display* x, Window parent, const std::string& title, Atom net_wm_name,
                std::vector<Window>& found) {
  Window root = 0, above = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(x, parent, &root, &above, &children, &count) == 0) return;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(x, children[i], &attributes) == 0 ||
        attributes.map_state != IsViewable) {
      continue;
    }
    if (PropertyBytes(x, children[i], net_wm_name) == title ||
        PropertyBytes(x, children[i], XA_WM_NAME) == title) {
      found.push_back(children[i]);
    }
    FindTitled(x, children[i], title, net_wm_name, found);
  }
  if (children != nullptr) XFree(children);
}

}  // namespace

unsigned long FindWindow(const std::string& display, const std::string& title, double seconds) {
  XSetErrorHandler(IgnoreErrors);
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return 0;
  const Atom net_wm_name = XInternAtom(x, "_NET_WM_NAME", False);
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  unsigned long previous = 0, stayed = 0;
  while (stayed == 0 && std::chrono::steady_clock::now() < until) {
    std::vector<Window> found;
    FindTitled(x, DefaultRootWindow(x), title, net_wm_name, found);
    const unsigned long id = found.empty() ? 0 : found.front();
    // The same window twice in a row: it is the one that stays.
    if (id != 0 && id == previous) {
      stayed = id;
    } else {
      previous = id;
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
  }
  XCloseDisplay(x);
  return stayed;
}

WatchedRun RunClosingWindow(const std::string& display, const std::string& title,
                            const std::string& program, const std::vector<std::string>& args,
                            const ProcessOptions& options,
                            const std::function<void(unsigned long window)>& look) {
  WatchedRun run;
  std::atomic<bool> ended{false};
  std::jthread runner([&] {
    run.result = RunProcess(program, args, options);
    ended = true;
  });
  while (!ended) {
    const unsigned long window = FindWindow(display, title, 0.5);
    if (window == 0) continue;
    run.shown = true;
    if (look) look(window);
    run.waited = !ended;
    RequestClose(display, window);
    break;
  }
  runner.join();
  return run;
}

SizeHints WindowSizeHints(const std::string& display, unsigned long window) {
  SizeHints out;
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return out;
  XSizeHints hints{};
  long supplied = 0;
  if (XGetWMNormalHints(x, window, &hints, &supplied) != 0) {
    if ((hints.flags & PMinSize) != 0)
      out.min_width = hints.min_width, out.min_height = hints.min_height;
    if ((hints.flags & PMaxSize) != 0)
      out.max_width = hints.max_width, out.max_height = hints.max_height;
  }
  XCloseDisplay(x);
  return out;
}

WindowSize WindowGeometry(const std::string& display, unsigned long window) {
  WindowSize out;
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return out;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(x, window, &attributes) != 0) {
    out = {attributes.width, attributes.height, attributes.x, attributes.y};
  }
  XCloseDisplay(x);
  return out;
}

int WindowPid(const std::string& display, unsigned long window) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return 0;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  int pid = 0;
  if (XGetWindowProperty(x, window, XInternAtom(x, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                         &type, &format, &count, &after, &data) == Success &&
      data != nullptr && count == 1 && format == 32) {
    pid = static_cast<int>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data != nullptr) XFree(data);
  XCloseDisplay(x);
  return pid;
}

void SetResources(const std::string& display, const std::string& resources) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return;
  XChangeProperty(x, DefaultRootWindow(x), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources.data()),
                  static_cast<int>(resources.size()));
  XSync(x, False);
  XCloseDisplay(x);
}

}  // namespace talmora::testing
