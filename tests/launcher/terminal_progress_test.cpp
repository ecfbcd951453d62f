#include "terminal_progress.h"

#include <gtest/gtest.h>

#include <sstream>

namespace talmora::launcher {
namespace {

using namespace std::chrono_literals;
constexpr int64_t kMiB = int64_t{1} << 20;

TEST(ProgressLine, ShowsBarPercentSizesRateAndTimeLeft) {
  // The rate and the time left are blank until known, in the room they will take.
  EXPECT_EQ(ProgressLine(kMiB / 2, kMiB, 0, 0, 80),
            "[" + std::string(9, '#') + std::string(9, '-') + "]   50%   512.0 KiB of 1.0 MiB");
  EXPECT_EQ(ProgressLine(3 * kMiB, 4 * kMiB, 1.5 * kMiB, 75, 100),
            "[" + std::string(28, '#') + std::string(10, '-') +
                "]   75%     3.0 MiB of 4.0 MiB  1.5 MiB/s     About 2m left");
  EXPECT_EQ(ProgressLine(5 * kMiB, 0, 0, 0, 80), "5.0 MiB");  // the total is not known yet
}

TEST(ProgressLine, NeverWrapsAndGivesWayFromTheRight) {
  struct Case {
    int columns;
    bool bar, sizes, rate, time;
  };
  for (const Case c : {Case{200, true, true, true, true}, Case{60, true, true, true, false},
                       Case{45, true, true, false, false}, Case{30, true, false, false, false},
                       Case{12, false, false, false, false}, Case{3, false, false, false, false}}) {
    const std::string line = ProgressLine(kMiB, 4 * kMiB, 1.5 * kMiB, 75, c.columns);
    SCOPED_TRACE(std::to_string(c.columns) + " columns: " + line);
    EXPECT_LT(static_cast<int>(line.size()), c.columns);
    EXPECT_EQ(line.starts_with("["), c.bar);
    EXPECT_EQ(line.find("of 4.0 MiB") != std::string::npos, c.sizes);
    EXPECT_EQ(line.find("1.5 MiB/s") != std::string::npos, c.rate);
    EXPECT_EQ(line.find("About 2m left") != std::string::npos, c.time);
  }
}

TEST(ProgressLine, TheBarKeepsItsWidthWhenTheRateBecomesKnown) {
  const std::string before = ProgressLine(kMiB, 4 * kMiB, 0, 0, 80);
  const std::string after = ProgressLine(kMiB, 4 * kMiB, 1.5 * kMiB, 75, 80);
  EXPECT_EQ(before.find(']'), after.find(']'));
  EXPECT_TRUE(after.starts_with(before)) << before << "\n" << after;
}

TEST(ProgressLine, ABarNeverOverflowsWhateverTheCounts) {
  for (int64_t done : {int64_t{-5}, int64_t{0}, 4 * kMiB, 9 * kMiB}) {
    const std::string line = ProgressLine(done, 4 * kMiB, 0, 0, 40);
    EXPECT_EQ(line.find(']'), line.find("]  ")) << line;
    EXPECT_LT(line.size(), 40u) << line;
  }
}

TEST(TerminalProgress, RedrawsInPlaceAtMostEveryTenthOfASecondAndWipesBeforeLines) {
  std::ostringstream out;
  TerminalProgress progress(out, [] { return 40; });
  const auto t0 = TerminalProgress::Clock::time_point{} + 1h;
  progress.Update(0, 4 * kMiB, t0);
  progress.Update(kMiB, 4 * kMiB, t0 + 50ms);  // too soon: not drawn
  progress.Update(2 * kMiB, 4 * kMiB, t0 + 150ms);
  progress.Message("Downloading: 2.0 / 4.0 MiB");  // the bar says this already
  progress.Message("Verifying files...");
  progress.Update(4 * kMiB, 4 * kMiB, t0 + 160ms);  // the end is always drawn
  progress.Clear();
  progress.Clear();  // nothing shown: nothing written
  const std::string wipe = "\r\x1b[K";
  EXPECT_EQ(out.str(), wipe + ProgressLine(0, 4 * kMiB, 0, 0, 40) +  //
                           wipe + ProgressLine(2 * kMiB, 4 * kMiB, 0, 0, 40) + wipe +
                           "Verifying files...\n" + wipe +
                           ProgressLine(4 * kMiB, 4 * kMiB, 0, 0, 40) + wipe);
}

}  // namespace
}  // namespace talmora::launcher
