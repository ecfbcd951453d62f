// The launcher log: one line per message, "YYYY/MM/DD hh:mm:ss message", local time. Each line
// goes to the sink whole and under a lock, so lines from different threads never interleave.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "base/mutex.h"

namespace talmora {

class LogWriter {
 public:
  // Receives one whole line, newline included. A failing log must not stop the launcher: the
  // sink drops what it cannot write.
  using Sink = std::function<void(std::string_view line)>;
  // The local time now (platform::LocalTimeNow): time zones are the system's business.
  using Clock = std::function<std::tm()>;
  LogWriter(Sink sink, Clock clock) : clock_(std::move(clock)), sink_(std::move(sink)) {}

  void Line(std::string_view message) EXCLUDES(mutex_);

 private:
  const Clock clock_;
  Mutex mutex_;
  Sink sink_ GUARDED_BY(mutex_);  // called under the lock: the lock keeps whole lines apart
};

// "YYYY/MM/DD hh:mm:ss message\n" for the given local time.
std::string FormatLogLine(const std::tm& local_time, std::string_view message);

}  // namespace talmora
