#include "support/x11_screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

unsigned long FindWindow(const std::string& display, const std::string& title, double seconds) {
  XSetErrorHandler(IgnoreErrors);
  ProcessOptions options;
  options.set_env["DISPLAY"] = display;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  unsigned long previous = 0;
  while (std::chrono::steady_clock::now() < until) {
    auto found = RunProcess("/usr/bin/xdotool",
                            {"search", "--onlyvisible", "--name", "^" + title + "$"}, options);
    const unsigned long id = found.exit_code == 0 && !found.out.empty() ? std::stoul(found.out) : 0;
    // The same window twice in a row: it is the one that stays.
    if (id != 0 && id == previous) return id;
    previous = id;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  return 0;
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
