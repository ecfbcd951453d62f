/*
 * Limits the receive rate by spacing out pieces: the reader waits for what Hold returns, then
 * reports the piece to Passed, which pushes free_at_ forward by the time its bytes are worth.
 */
#include "net/receive_pacer.h"

#include <algorithm>

namespace talmora::net {

int64_t ReceivePacer::Rate() const {
  // A dial at 0 or below leaves the ceiling in force; a result of 0 means unpaced.
  const int64_t chosen = dial_ ? dial_->load(std::memory_order_relaxed) : 0;
  if (chosen > 0 && ceiling_ > 0) return std::min(chosen, ceiling_);
  return chosen > 0 ? chosen : std::max<int64_t>(ceiling_, 0);
}

ReceivePacer::Clock::duration ReceivePacer::Hold(Clock::time_point now) const {
  if (Rate() == 0) return Clock::duration::zero();
  return std::max(free_at_ - now, Clock::duration::zero());
}

void ReceivePacer::Passed(int64_t bytes, Clock::time_point now) {
  const int64_t rate = Rate();
  if (rate == 0) {
    free_at_ = now;
    return;
  }
  const auto share = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(bytes) / static_cast<double>(rate)));
  // Counting from now after an idle spell keeps unused time from building up into a burst.
  free_at_ = std::max(free_at_, now) + share;
}

int64_t ReceivePacer::PieceSize() const {
  // About an eighth of a second's worth, between 4 KiB and the client's usual 256 KiB.
  const int64_t rate = Rate();
  if (rate == 0) return 256 * 1024;
  return std::clamp<int64_t>(rate / 8, 4 * 1024, 256 * 1024);
}

}  // namespace talmora::net
