// The download speed and remaining time, on a clock the test moves.
#include "ui/rate_estimate.h"

#include <gtest/gtest.h>

#include "ui/view.h"

namespace talmora::ui {
namespace {

using namespace std::chrono_literals;

// The first sample sets the rate directly; each later one counts for 0.3 and the previous rate for
// 0.7. The steps build on each other, so their order matters.
TEST(RateEstimate, SamplesSmoothingRemainingTimeAndRestarts) {
  const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
  View v;
  RateEstimate estimate;
  estimate.Update(v, 1000, 11000, t0);
  EXPECT_EQ(v.Done, 1000);
  EXPECT_EQ(v.DownloadRate, 0) << "the first call only starts a measurement";
  estimate.Update(v, 1500, 11000, t0 + 400ms);
  EXPECT_EQ(v.Done, 1500);
  EXPECT_EQ(v.DownloadRate, 0) << "under half a second: only the counts";
  // Measured from the first call: (2000 - 1000) / 0.5 s = 2000. The early call at 400 ms must not
  // move that starting point, or the rate would be 500 / 0.1 s = 5000.
  estimate.Update(v, 2000, 11000, t0 + 500ms);
  EXPECT_DOUBLE_EQ(v.DownloadRate, 2000);
  EXPECT_EQ(v.RemainingSeconds, 0) << "not yet a second into the measurement";
  estimate.Update(v, 3000, 11000, t0 + 1000ms);
  EXPECT_DOUBLE_EQ(v.DownloadRate, 0.3 * 2000 + 0.7 * 2000);
  EXPECT_EQ(v.RemainingSeconds, 4);  // ceil(8000 / 2000)
  // The new sample is (6000 - 3000) / 0.5 s = 6000, smoothed to 3200, and 5000 / 3200 = 1.56
  // rounds up to 2.
  estimate.Update(v, 6000, 11000, t0 + 1500ms);
  EXPECT_DOUBLE_EQ(v.DownloadRate, 0.3 * 6000 + 0.7 * 2000);
  EXPECT_EQ(v.RemainingSeconds, 2);  // ceil(5000 / 3200)
  estimate.Update(v, 12000, 11000, t0 + 2000ms);
  EXPECT_EQ(v.RemainingSeconds, 0) << "done beyond the total";
  // A count that falls from 12000 to 100 would give a negative speed, so the rate is cleared and
  // measuring starts afresh.
  estimate.Update(v, 100, 11000, t0 + 3000ms);
  EXPECT_EQ(v.DownloadRate, 0) << "fewer bytes: a new measurement";
  EXPECT_EQ(v.RemainingSeconds, 0);
}

}  // namespace
}  // namespace talmora::ui
