// Holds a response body to a rate. The transfer library's own limit lets a fast link deliver a
// burst of many buffers before it looks at the clock, so the client paces what it reads itself:
// a piece may pass once the pieces before it have had their share of time, and the reader waits
// otherwise, which leaves the rest in the socket and slows the sender through TCP.
#pragma once

#include <chrono>
#include <cstdint>

namespace talmora::net {

class ReceivePacer {
 public:
  using Clock = std::chrono::steady_clock;

  // `bytes_per_second` above zero.
  explicit ReceivePacer(int64_t bytes_per_second) : bytes_per_second_(bytes_per_second) {}

  // How long to wait at `now` before the next piece may be read; zero when it may pass now.
  Clock::duration Hold(Clock::time_point now) const;

  // Books `bytes` read at `now` (after any hold). Time left unused while nothing was read is not
  // saved up, so a pause is never followed by a burst above the rate.
  void Passed(int64_t bytes, Clock::time_point now);

  // A read size that keeps the pieces, and so the waits and progress steps, small at this rate.
  int64_t PieceSize() const;

 private:
  int64_t bytes_per_second_;
  Clock::time_point free_at_{};
};

}  // namespace talmora::net
