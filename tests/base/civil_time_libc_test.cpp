// Our calendar arithmetic against the C library's timegm and gmtime_r, which the Linux build
// has: equal for every day of the years 0 to 9999.
#include <gtest/gtest.h>

#include <ctime>

#include "base/civil_time.h"

namespace talmora {
namespace {

TEST(CivilTime, EqualsTimegmAndGmtimeForEveryDayOfTenThousandYears) {
  int differing = 0;
  const int64_t first = UnixSeconds({0, 1, 1, 12, 34, 56});
  const int64_t last = UnixSeconds({9999, 12, 31, 12, 34, 56});
  for (int64_t seconds = first; seconds <= last; seconds += 86400) {
    std::time_t time = static_cast<std::time_t>(seconds);
    std::tm theirs{};
    ASSERT_NE(gmtime_r(&time, &theirs), nullptr);
    CivilTime ours = CivilFromUnixSeconds(seconds);
    const bool same = ours.year == theirs.tm_year + 1900 && ours.month == theirs.tm_mon + 1 &&
                      ours.day == theirs.tm_mday && ours.hour == theirs.tm_hour &&
                      ours.minute == theirs.tm_min && ours.second == theirs.tm_sec &&
                      UnixSeconds(ours) == static_cast<int64_t>(timegm(&theirs));
    if (!same && ++differing <= 10) ADD_FAILURE() << seconds;
  }
  EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace talmora
