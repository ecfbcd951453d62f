/*
 * Adds up transferred bytes and passes them to the sink's callbacks, throttled by a steady clock.
 */
#include "transfer/progress.h"

#include <algorithm>

namespace talmora::transfer {
namespace {

constexpr auto kReportInterval = std::chrono::milliseconds(150);

}  // namespace

void ProgressReporter::Advance(int64_t bytes) {
  done_ += bytes;
  auto now = std::chrono::steady_clock::now();
  // A skipped report loses nothing, since done_ carries the sum to the next.
  if (!last_ || now - *last_ > kReportInterval) {
    if (sink_.step) sink_.step(std::min(done_, total_), total_);
    last_ = now;
  }
}

void ProgressReporter::Finish() {
  if (sink_.finished) sink_.finished(total_);
}

}  // namespace talmora::transfer
