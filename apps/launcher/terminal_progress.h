// The progress of a headless install or repair on a terminal: one line redrawn in place with a
// bar, the percentage, the bytes done of the total, the rate and the time left (the window's own
// estimate, so the two never disagree). Messages print as ordinary lines above it, except the
// download's own "Downloading: ..." reports, which the bar shows better; the bar is wiped before
// the final line. Between redraws the cursor waits at the start of the bar, so that the rows of
// a bar rewrapped by a terminal narrowed meanwhile are erased from there. Only for a terminal that
// redraws: callers check StandardOutputRedrawsInPlace first. Not thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "ui/rate_estimate.h"
#include "ui/view.h"

namespace talmora::launcher {

// Whether a terminal of type `term` (the TERM variable) can redraw a line in place: not when TERM
// is unset, empty or "dumb" (an editor's shell buffer, a bare serial console).
bool RedrawsInPlace(const char* term);
// Whether standard output is a terminal that redraws in place, and how many columns it has (80
// when it does not say). Any other output gets the plain lines, as a pipe does.
bool StandardOutputRedrawsInPlace();
int TerminalColumns();

// The text of the bar line, shorter than `columns` so that it never wraps: the time left gives
// way first, then the rate, then the sizes; a total of 0 shows the bytes done alone.
std::string ProgressLine(int64_t done, int64_t total, double rate, int64_t remaining_seconds,
                         int columns);

class TerminalProgress {
 public:
  using Clock = std::chrono::steady_clock;
  // `columns` is asked at every redraw: a terminal narrowed while the bar runs must not wrap it.
  TerminalProgress(std::ostream& out, std::function<int()> columns)
      : out_(out), columns_(std::move(columns)) {}

  void Update(int64_t done, int64_t total, Clock::time_point now = Clock::now());
  void Message(std::string_view line);
  // Wipes the bar, if one is shown.
  void Clear();

 private:
  std::ostream& out_;
  std::function<int()> columns_;
  bool shown_ = false;
  size_t drawn_width_ = 0;  // of the bar shown, in characters
  Clock::time_point drawn_at_;
  ui::RateEstimate estimate_;
  ui::View sample_;  // where the estimate keeps its smoothed rate
};

}  // namespace talmora::launcher
