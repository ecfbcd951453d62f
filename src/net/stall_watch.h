// The stall rule both HTTP clients apply to a response body: fewer than `stall_bytes` in a window
// of `stall_window`, counted in back-to-back windows from the first look on, ends the transfer.
// Time the receive pace held the body is the client's, not the server's: a hold starts a new
// window. Not thread-safe; one watch per transfer.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"
#include "net/http_client.h"

namespace talmora::net {

class StallWatch {
 public:
  using Clock = std::chrono::steady_clock;

  explicit StallWatch(const HttpSettings& settings) : settings_(settings) {}

  // kStalled, wrapped as "OPERATION: transfer stalled: fewer than N bytes in S s", once a full
  // window went by with too few of `body_bytes`; `held` says the pace held the body since the
  // last look.
  std::optional<Error> Check(const std::string& operation, int64_t body_bytes, bool held);

 private:
  void Restart(Clock::time_point now, int64_t body_bytes);

  const HttpSettings& settings_;
  bool watching_ = false;  // the first window starts when the body is first looked at
  Clock::time_point window_start_;
  int64_t window_bytes_ = 0;
};

}  // namespace talmora::net
