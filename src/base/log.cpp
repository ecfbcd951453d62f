#include "base/log.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>

namespace talmora {

std::string FormatLogLine(const std::tm& t, std::string_view message) {
  return fmt::format("{:04d}/{:02d}/{:02d} {:02d}:{:02d}:{:02d} {}\n", t.tm_year + 1900,
                     t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, message);
}

void LogWriter::Line(std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::string line = FormatLogLine(local, message);
  std::lock_guard lock(mutex_);
  // A failing log must not stop the launcher; what could not be written is dropped.
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace talmora
