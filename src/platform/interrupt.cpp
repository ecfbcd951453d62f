/*
 * Turns SIGINT and SIGTERM into a cancelled context: the constructor blocks both, a watcher thread
 * collects them with sigtimedwait, and the destructor joins that thread before the old mask
 * returns.
 */
#include "platform/interrupt.h"

#include <pthread.h>

#include <ctime>

namespace talmora::platform {
namespace {

sigset_t Interrupts() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

InterruptWatch::InterruptWatch(Context context) {
  sigset_t interrupts = Interrupts();
  // Blocked before the watcher is created, since a new thread inherits its creator's mask.
  pthread_sigmask(SIG_BLOCK, &interrupts, &previous_mask_);
  watcher_ = std::jthread([context, interrupts](std::stop_token stop) {
    const timespec tick{0, 50'000'000};  // how soon the watch notices it is no longer needed
    while (!stop.stop_requested()) {
      if (sigtimedwait(&interrupts, nullptr, &tick) > 0) context.Cancel();
    }
  });
}

InterruptWatch::~InterruptWatch() {
  watcher_.request_stop();
  watcher_.join();
  pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

}  // namespace talmora::platform
