#include "platform/local_time.h"

#include <gtest/gtest.h>

#include "base/civil_time.h"

namespace talmora::platform {
namespace {

// Whatever the machine's time zone, local time is UTC moved by a whole number of quarter hours,
// at most fourteen hours away.
TEST(LocalTime, IsUtcMovedByTheZonesOffset) {
  for (std::time_t time :
       {std::time_t{0}, std::time_t{951782400}, std::time_t{1767225600}, std::time(nullptr)}) {
    std::tm local = LocalTime(time);
    const int64_t as_utc = UnixSeconds({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                        local.tm_hour, local.tm_min, local.tm_sec});
    const int64_t offset = as_utc - static_cast<int64_t>(time);
    EXPECT_EQ(offset % (15 * 60), 0) << time;
    EXPECT_LE(offset < 0 ? -offset : offset, 14 * 3600) << time;
  }
}

}  // namespace
}  // namespace talmora::platform
