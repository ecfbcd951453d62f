/*
 * Judges a transfer window by window: a look starts a new window, finds the current one still
 * open, or compares the bytes gained in it with the minimum.
 */
#include "net/stall_watch.h"

#include <fmt/format.h>

namespace talmora::net {

std::optional<Error> StallWatch::Check(const std::string& operation, int64_t body_bytes,
                                       bool held) {
  const auto now = Clock::now();
  if (!watching_ || held) {
    Restart(now, body_bytes);
    return std::nullopt;
  }
  if (now - window_start_ < settings_.stall_window) return std::nullopt;
  // The byte count is a running total, so the total at the window's start is subtracted: 900 now
  // against 700 then is 200 gained.
  if (body_bytes - window_bytes_ < settings_.stall_bytes) {
    return Error::Wrap(
        fmt::format("{}: {}: fewer than {} bytes in {:g} s", operation, kStalled.message(),
                    settings_.stall_bytes, settings_.stall_window.count() / 1000.0),
        kStalled);
  }
  Restart(now, body_bytes);
  return std::nullopt;
}

void StallWatch::Restart(Clock::time_point now, int64_t body_bytes) {
  watching_ = true;
  window_start_ = now;
  window_bytes_ = body_bytes;
}

}  // namespace talmora::net
