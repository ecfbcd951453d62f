#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "platform/interrupt.h"

namespace talmora::platform {

struct InterruptWatch::Watch {
  Context context;
};

namespace {

// The console calls the handler on a thread of its own; the watch it serves lives here.
std::mutex watch_mutex;
std::condition_variable watch_ended;
std::optional<Context> watched;

// How long a closing console, a logoff or a shutdown waits for the action to wind down once
// cancelled: the system ends the process itself soon after (about 5 s for a closed console).
constexpr auto kWindDown = std::chrono::milliseconds(4500);

BOOL WINAPI OnConsoleEvent(DWORD event) {
  std::unique_lock lock(watch_mutex);
  if (!watched) return FALSE;  // no action to cancel: the default, which ends the process
  watched->Cancel();
  // Ctrl+C and Ctrl+Break only cancel. After the others the system ends the process as soon as
  // the handler returns, so it returns once the action has stopped (the watch is gone).
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    watch_ended.wait_for(lock, kWindDown, [] { return !watched.has_value(); });
  }
  return TRUE;
}

}  // namespace

InterruptWatch::InterruptWatch(Context context) : watch_(std::make_unique<Watch>(Watch{context})) {
  {
    std::lock_guard lock(watch_mutex);
    watched = context;
  }
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

InterruptWatch::~InterruptWatch() {
  ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  {
    std::lock_guard lock(watch_mutex);
    watched.reset();
  }
  watch_ended.notify_all();
}

}  // namespace talmora::platform
