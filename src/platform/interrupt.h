// While it exists, Ctrl+C and the system's request to end (SIGINT and SIGTERM; on Windows the
// console's Ctrl+C, Ctrl+Break, close, logoff and shutdown events) cancel a context instead of
// ending the process. Create it on the main thread before any other thread starts, so that every
// thread inherits the blocked signals and only the watcher receives them. One at a time.
#pragma once

#include <memory>

#include "base/context.h"

namespace talmora::platform {

class InterruptWatch {
 public:
  explicit InterruptWatch(Context context);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

 private:
  struct Watch;  // what the system needs to stop watching again
  std::unique_ptr<Watch> watch_;
};

}  // namespace talmora::platform
