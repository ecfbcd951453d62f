#include "net/receive_pacer.h"

#include <algorithm>

namespace talmora::net {

ReceivePacer::Clock::duration ReceivePacer::Hold(Clock::time_point now) const {
  return std::max(free_at_ - now, Clock::duration::zero());
}

void ReceivePacer::Passed(int64_t bytes, Clock::time_point now) {
  const auto share = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
      static_cast<double>(bytes) / static_cast<double>(bytes_per_second_)));
  free_at_ = std::max(free_at_, now) + share;
}

int64_t ReceivePacer::PieceSize() const {
  // About an eighth of a second's worth, between 4 KiB and the client's usual 256 KiB.
  return std::clamp<int64_t>(bytes_per_second_ / 8, 4 * 1024, 256 * 1024);
}

}  // namespace talmora::net
