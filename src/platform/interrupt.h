// While it exists, Ctrl+C (SIGINT) and SIGTERM cancel a context instead of ending the process.
// Create it on the main thread before any other thread starts, so that every thread inherits
// the blocked signals and only the watcher receives them.
#pragma once

#include <signal.h>

#include <thread>

#include "base/context.h"

namespace talmora::platform {

class InterruptWatch {
 public:
  explicit InterruptWatch(Context context);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

 private:
  sigset_t previous_mask_;
  std::jthread watcher_;
};

}  // namespace talmora::platform
