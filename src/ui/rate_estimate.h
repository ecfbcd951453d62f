// The download speed and remaining time the window shows: one sample at most every half
// second, smoothed (30 % new, 70 % old), the remaining time from one second into a measurement
// on. A download that starts again (fewer bytes than the last sample) starts a new measurement.
// The time is handed in, so the rules hold without a clock. One estimate per operation; not
// thread-safe (the controller calls it under its lock).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace talmora::ui {

struct View;

class RateEstimate {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // Sets view.Done and view.Total, and DownloadRate and RemainingSeconds when a sample is due.
  void Update(View& view, int64_t done, int64_t total, TimePoint now);

 private:
  std::optional<TimePoint> sample_time_;
  int64_t sample_count_ = 0;
  TimePoint measurement_start_;
};

}  // namespace talmora::ui
