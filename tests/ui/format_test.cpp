/*
 * Checks how byte counts and remaining seconds are turned into display text, with inputs on both
 * sides of each change of unit.
 */
#include "ui/format.h"

#include <gtest/gtest.h>

namespace talmora::ui {
namespace {

TEST(Format, Bytes) {
  struct Case {
    int64_t n;
    std::string text;
  } cases[] = {{0, "0 B"},
               {1023, "1023 B"},
               {1024, "1.0 KiB"},
               {1536, "1.5 KiB"},
               {1048575, "1024.0 KiB"},
               {1048576, "1.0 MiB"},
               {1073741824, "1.0 GiB"},
               {5368709120, "5.0 GiB"},
               {-5, "-5 B"}};
  for (const auto& c : cases) EXPECT_EQ(formatBytes(c.n), c.text) << c.n;
}

// Minutes and hours round up, so 61 seconds give 2m. The unit again comes from the unrounded
// value: 3599 seconds are "60m", not "1h".
TEST(Format, Remaining) {
  struct Case {
    int64_t s;
    std::string text;
  } cases[] = {{0, "About 0s left"},   {59, "About 59s left"},   {60, "About 1m left"},
               {61, "About 2m left"},  {3599, "About 60m left"}, {3600, "About 1h left"},
               {3601, "About 2h left"}};
  for (const auto& c : cases) EXPECT_EQ(formatRemaining(c.s), c.text) << c.s;
}

}  // namespace
}  // namespace talmora::ui
