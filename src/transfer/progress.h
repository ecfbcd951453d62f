// Progress of a transfer in bytes, reported at a pace a window or a terminal can show. The
// transfer counts; the engine words what the user reads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace talmora::transfer {

struct ProgressSink {
  // Bytes done of the total: for the first block at once, then at most once per 150 ms.
  std::function<void(int64_t done, int64_t total)> step;
  // Once, when everything arrived.
  std::function<void(int64_t total)> finished;
};

// `done` is what was there before (a resume). Never reports more than the total, though an
// answer may bring a little more than planned (a local header).
class ProgressReporter {
 public:
  ProgressReporter(int64_t total, const ProgressSink& sink, int64_t done = 0)
      : done_(done), total_(total), sink_(sink) {}
  void Advance(int64_t bytes);
  void Finish();
  int64_t done() const { return done_; }

 private:
  int64_t done_;
  int64_t total_;
  std::optional<std::chrono::steady_clock::time_point> last_;
  const ProgressSink& sink_;
};

}  // namespace talmora::transfer
