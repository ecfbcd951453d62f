// The launcher log: one line per message, "YYYY/MM/DD hh:mm:ss message", local time. Each line
// reaches the file in one write, so lines from different threads never interleave.
#pragma once

#include <ctime>
#include <mutex>
#include <string>
#include <string_view>

namespace talmora {

class LogWriter {
 public:
  // Writes to the open file descriptor `fd`, which the caller owns and keeps open.
  explicit LogWriter(int fd) : fd_(fd) {}

  void Line(std::string_view message);

 private:
  int fd_;
  std::mutex mutex_;
};

// "YYYY/MM/DD hh:mm:ss message\n" for the given local time.
std::string FormatLogLine(const std::tm& local_time, std::string_view message);

}  // namespace talmora
