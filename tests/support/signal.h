// A one-time event between a test and a server's handler thread: the handler raises it at the
// moment the test must act on (a request held), the test waits for exactly that moment.
#pragma once

#include <chrono>

#include "base/mutex.h"

namespace talmora::testing {

class Signal {
 public:
  void Raise() {
    MutexLock lock(mu_);
    raised_ = true;
    changed_.NotifyAll();
  }
  // Whether it was raised within `limit`; a test that never sees it goes on and fails on what
  // it checks next instead of hanging.
  bool Wait(std::chrono::milliseconds limit) {
    const auto until = CondVar::Clock::now() + limit;
    MutexLock lock(mu_);
    while (!raised_) {
      if (!changed_.WaitUntil(mu_, until)) return raised_;
    }
    return true;
  }

 private:
  Mutex mu_;
  CondVar changed_;
  bool raised_ GUARDED_BY(mu_) = false;
};

}  // namespace talmora::testing
