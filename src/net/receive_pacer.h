// Holds a response body to a rate. The transfer library's own limit lets a fast link deliver a
// burst of many buffers before it looks at the clock, so the client paces what it reads itself:
// a piece may pass once the pieces before it have had their share of time, and the reader waits
// otherwise, which leaves the rest in the socket and slows the sender through TCP.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace talmora::net {

// A rate that may change while a body arrives (the player's download limit, set in the window):
// bytes per second, 0 for none, read before every piece.
using RateDial = std::shared_ptr<const std::atomic<int64_t>>;

class ReceivePacer {
 public:
  using Clock = std::chrono::steady_clock;

  // The lower of `ceiling` (0: none) and the dial's current rate (0 or no dial: none) holds.
  explicit ReceivePacer(int64_t ceiling, RateDial dial = {})
      : ceiling_(ceiling), dial_(std::move(dial)) {}

  // Bytes per second at this moment; 0 when nothing limits the body.
  int64_t Rate() const;

  // How long to wait at `now` before the next piece may be read; zero when it may pass now.
  Clock::duration Hold(Clock::time_point now) const;

  // Books `bytes` read at `now` (after any hold). Time left unused while nothing was read is not
  // saved up, so a pause is never followed by a burst above the rate; nothing is booked while
  // no rate holds, so a limit chosen later starts from the moment it is chosen.
  void Passed(int64_t bytes, Clock::time_point now);

  // A read size that keeps the pieces, and so the waits and progress steps, small at this rate.
  int64_t PieceSize() const;

 private:
  int64_t ceiling_;
  RateDial dial_;
  Clock::time_point free_at_{};
};

// Whether a body under these limits needs a pacer at all.
inline bool Paces(int64_t ceiling, const RateDial& dial) { return ceiling > 0 || dial != nullptr; }

}  // namespace talmora::net
