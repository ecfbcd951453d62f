/*
 * Makes SIGINT and SIGTERM cancel a context: the constructor blocks them, a watcher thread takes
 * them as they become pending, and the destructor undoes this in reverse order.
 */
#include <pthread.h>
#include <signal.h>

#include <ctime>
#include <thread>

#include "platform/interrupt.h"

namespace talmora::platform {

struct InterruptWatch::Watch {
  sigset_t previous_mask;
  std::jthread watcher;
};

namespace {

sigset_t Interrupts() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

InterruptWatch::InterruptWatch(Context context) : watch_(std::make_unique<Watch>()) {
  sigset_t interrupts = Interrupts();
  pthread_sigmask(SIG_BLOCK, &interrupts, &watch_->previous_mask);
  watch_->watcher = std::jthread([context, interrupts](std::stop_token stop) {
    const timespec tick{0, 50'000'000};  // how soon the watch notices it is no longer needed
    while (!stop.stop_requested()) {
      // A timeout or an interrupted wait gives -1 and only leads back to the stop check, so
      // stopping takes about 50 ms at most.
      if (sigtimedwait(&interrupts, nullptr, &tick) > 0) context.Cancel();
    }
  });
}

InterruptWatch::~InterruptWatch() {
  watch_->watcher.request_stop();
  watch_->watcher.join();
  pthread_sigmask(SIG_SETMASK, &watch_->previous_mask, nullptr);
}

}  // namespace talmora::platform
