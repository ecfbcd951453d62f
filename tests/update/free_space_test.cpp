#include "update/free_space.h"

#include <gtest/gtest.h>

namespace talmora::update {
namespace {

constexpr int64_t kMiB = 1 << 20;

// A shortfall reads as one: what is needed rounds up, what is free rounds down.
TEST(NotEnoughSpace, TheFiguresNeverHideTheShortfall) {
  struct Case {
    int64_t need, have;
    const char* figures;
  } cases[] = {
      {kMiB * 3 / 10 + 1, kMiB * 3 / 10, "need 0.4 MiB, have 0.2 MiB"},
      {kMiB + 1, kMiB, "need 1.1 MiB, have 1.0 MiB"},
      {10 * kMiB, 2 * kMiB + kMiB / 2 + 1, "need 10.0 MiB, have 2.5 MiB"},
      {1, 0, "need 0.1 MiB, have 0.0 MiB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NotEnoughSpace("/games/talmora", c.need, c.have),
              std::string("not enough free space in /games/talmora: ") + c.figures)
        << c.need << " against " << c.have;
  }
}

}  // namespace
}  // namespace talmora::update
