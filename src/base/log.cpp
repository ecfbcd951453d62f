/*
 * Builds each log line before taking the lock, then hands it to the sink if one is set.
 */
#include "base/log.h"

#include <fmt/format.h>

namespace talmora {

std::string FormatLogLine(const std::tm& t, std::string_view message) {
  // std::tm counts years from 1900 and months from 0.
  return fmt::format("{:04d}/{:02d}/{:02d} {:02d}:{:02d}:{:02d} {}\n", t.tm_year + 1900,
                     t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, message);
}

void LogWriter::Line(std::string_view message) {
  std::string line = FormatLogLine(clock_(), message);
  MutexLock lock(mutex_);
  if (sink_) sink_(line);
}

}  // namespace talmora
