// The local time of the system's time zone, for the lines of the launcher's logs. Safe from any
// thread (the C library's localtime is not).
#pragma once

#include <ctime>

namespace talmora::platform {

// The broken-down local time of `time`; the Epoch's when the system cannot convert it.
std::tm LocalTime(std::time_t time);

// The local time now.
std::tm LocalTimeNow();

}  // namespace talmora::platform
