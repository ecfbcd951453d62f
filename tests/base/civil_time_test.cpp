/*
 * Checks the conversion between calendar fields and seconds since 1970 against fixed pairs in both
 * directions, then that fields past their range carry into the next unit.
 */
#include "base/civil_time.h"

#include <gtest/gtest.h>

namespace talmora {
namespace {

TEST(CivilTime, CountsSecondsFromTheEpochBothWays) {
  // The second before 1970 is -1 and must come back as 23:59:59 of the day before, so the days
  // have to be rounded down, not towards zero.
  struct Case {
    CivilTime time;
    int64_t seconds;
  } cases[] = {
      {{1970, 1, 1, 0, 0, 0}, 0},
      {{1969, 12, 31, 23, 59, 59}, -1},
      {{2000, 2, 29, 0, 0, 0}, 951782400},  // a leap day of a year divisible by 400
      {{2000, 3, 1, 0, 0, 0}, 951868800},
      {{1900, 3, 1, 0, 0, 0}, -2203891200},  // 1900 had no leap day
      {{2038, 1, 19, 3, 14, 8}, 2147483648},
      {{0, 1, 1, 0, 0, 0}, -62167219200},
      {{9999, 12, 31, 23, 59, 59}, 253402300799},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UnixSeconds(c.time), c.seconds) << c.seconds;
    // Starts from the expected number, not from what UnixSeconds returned, so errors in the two
    // directions cannot cancel out.
    CivilTime back = CivilFromUnixSeconds(c.seconds);
    EXPECT_EQ(back.year, c.time.year) << c.seconds;
    EXPECT_EQ(back.month, c.time.month) << c.seconds;
    EXPECT_EQ(back.day, c.time.day) << c.seconds;
    EXPECT_EQ(back.hour, c.time.hour) << c.seconds;
    EXPECT_EQ(back.minute, c.time.minute) << c.seconds;
    EXPECT_EQ(back.second, c.time.second) << c.seconds;
  }
}

TEST(CivilTime, DaysAndSecondsPastTheirRangeCountOn) {
  struct Case {
    CivilTime given, same_as;
  } cases[] = {
      {{2023, 2, 31, 0, 0, 0}, {2023, 3, 3, 0, 0, 0}},
      {{2024, 2, 30, 0, 0, 0}, {2024, 3, 1, 0, 0, 0}},
      {{2023, 12, 31, 23, 59, 60}, {2024, 1, 1, 0, 0, 0}},
      {{2023, 4, 31, 10, 0, 0}, {2023, 5, 1, 10, 0, 0}},
  };
  // 31 February 2023 counts three days past the 28th, hence 3 March.
  for (const auto& c : cases) EXPECT_EQ(UnixSeconds(c.given), UnixSeconds(c.same_as));
}

}  // namespace
}  // namespace talmora
