/*
 * Converts times with each platform's reentrant call, which fills the caller's own std::tm.
 */
#include "platform/local_time.h"

namespace talmora::platform {

std::tm LocalTime(std::time_t time) {
  std::tm epoch{};
  epoch.tm_mday = 1;
  // tm_year counts from 1900, so 70 is 1970.
  epoch.tm_year = 70;
  std::tm local{};
#if defined(_WIN32)
  if (localtime_s(&local, &time) != 0) local = epoch;
#else
  if (localtime_r(&time, &local) == nullptr) local = epoch;
#endif
  return local;
}

std::tm LocalTimeNow() { return LocalTime(std::time(nullptr)); }

}  // namespace talmora::platform
