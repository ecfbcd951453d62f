/*
 * Turns running byte counts into a smoothed speed and a time left. The smoothed rate is kept in
 * the view, so successive calls need the same view passed back.
 */
#include "ui/rate_estimate.h"

#include <algorithm>
#include <cmath>

#include "ui/view.h"

namespace talmora::ui {

void RateEstimate::Update(View& view, int64_t done, int64_t total, TimePoint now) {
  view.Done = done;
  view.Total = total;
  if (!sample_time_ || done < sample_count_) {
    sample_time_ = now;
    measurement_start_ = now;
    sample_count_ = done;
    view.DownloadRate = 0;
    view.RemainingSeconds = 0;
    return;
  }
  const double elapsed = std::chrono::duration<double>(now - *sample_time_).count();
  // Keeps the old sample, so the next call measures over a longer span.
  if (elapsed < 0.5) return;
  const double rate = static_cast<double>(done - sample_count_) / elapsed;
  // A rate of 0 means no earlier one, so the first is taken whole; after 1000, a new 2000 gives
  // 600 + 700 = 1300.
  view.DownloadRate = view.DownloadRate == 0 ? rate : 0.3 * rate + 0.7 * view.DownloadRate;
  sample_time_ = now;
  sample_count_ = done;
  if (now - measurement_start_ >= std::chrono::seconds(1) && view.DownloadRate > 0) {
    view.RemainingSeconds = static_cast<int64_t>(
        std::ceil(static_cast<double>(std::max<int64_t>(total - done, 0)) / view.DownloadRate));
  }
}

}  // namespace talmora::ui
