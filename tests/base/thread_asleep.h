// Whether another thread of this process sleeps in a blocking call. Seeing that takes the
// kernel's per-thread state, which only Linux shows a test.
#pragma once

#if defined(__linux__)
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace talmora {

// The state letter of this process's thread `tid` as the kernel reports it ('S': asleep in a
// blocking call), or 0 when it cannot be read.
inline char ThreadState(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto name_end = line.rfind(") ");
  return name_end == std::string::npos ? 0 : line[name_end + 2];
}

// True once thread `tid` is asleep; false when it is not within `limit`. The limit is generous
// and below the test runner's timeout, so a thread that never blocks fails its test with a
// message instead of hanging it; it decides nothing about speed.
inline bool WaitUntilAsleep(pid_t tid,
                            std::chrono::steady_clock::duration limit = std::chrono::seconds(60)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (ThreadState(tid) != 'S') {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace talmora
#endif
