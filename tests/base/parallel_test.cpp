#include "base/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace talmora {
namespace {

TEST(ForEachOnAllCores, EveryItemRunsOnceWhenNoneFails) {
  std::vector<std::atomic<int>> runs(1000);
  ASSERT_TRUE(ForEachOnAllCores(runs.size(), [&](size_t i) -> Status {
    ++runs[i];
    return {};
  }));
  for (const auto& count : runs) EXPECT_EQ(count, 1);
  EXPECT_TRUE(ForEachOnAllCores(0, [](size_t) -> Status { return Fail("never called"); }));
}

// Whatever the timing, the error is the one of the lowest failing item, as one thread working
// in order would give: the slow early failure wins over the quick later ones.
TEST(ForEachOnAllCores, TheLowestFailureIsReturnedWhateverFinishesFirst) {
  const std::set<size_t> failing{40, 41, 90};
  for (int round = 0; round < 20; ++round) {
    std::atomic<size_t> highest_begun{0};
    auto done = ForEachOnAllCores(200, [&](size_t i) -> Status {
      size_t seen = highest_begun.load();
      while (i > seen && !highest_begun.compare_exchange_weak(seen, i)) {
      }
      if (i == 40) {
        // Slow: the later failures are reported before this one.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (failing.contains(i)) return Fail("item " + std::to_string(i));
      return {};
    });
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message(), "item 40");
    EXPECT_LT(highest_begun, 90u) << "items past a failure do not begin";
  }
}

}  // namespace
}  // namespace talmora
