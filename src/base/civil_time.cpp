/*
 * Converts UTC dates to day or second counts from 1970 and back, with integer arithmetic alone.
 * Both directions go through a day count from 0000-03-01, split into a 400-year era and a day
 * within it. Only the era can be negative, so the plain divisions after that split work on values
 * of 0 or more.
 */
#include "base/civil_time.h"

namespace talmora {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
// The Gregorian calendar repeats every 400 years: 146097 days. Counting years from March makes
// the leap day the last day of its year, so a year's day number follows from its months alone.
constexpr int64_t kDaysPerEra = 146097;
// Days from 0000-03-01 to 1970-01-01.
constexpr int64_t kEpochDays = 719468;

// Rounds down where C++ division truncates towards zero: second -1 must fall on day -1, at
// 23:59:59, not on day 0 with a negative time.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

int64_t DaysFromCivil(int64_t year, int month, int day) {
  const int64_t y = month <= 2 ? year - 1 : year;
  const int64_t era = FloorDiv(y, 400);
  const int64_t year_of_era = y - era * 400;                          // 0..399
  const int64_t march_month = month > 2 ? month - 3 : month + 9;      // 0 = March
  // The days before each month, counted from March: 0, 31, 61, 92 and so on.
  const int64_t day_of_year = (153 * march_month + 2) / 5 + day - 1;  // from March 1
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * kDaysPerEra + day_of_era - kEpochDays;
}

int64_t UnixSeconds(const CivilTime& time) {
  return DaysFromCivil(time.year, time.month, time.day) * kSecondsPerDay + time.hour * 3600 +
         time.minute * 60 + time.second;
}

CivilTime CivilFromUnixSeconds(int64_t seconds) {
  const int64_t days = FloorDiv(seconds, kSecondsPerDay) + kEpochDays;
  const int64_t in_day = seconds - FloorDiv(seconds, kSecondsPerDay) * kSecondsPerDay;
  const int64_t era = FloorDiv(days, kDaysPerEra);
  const int64_t day_of_era = days - era * kDaysPerEra;  // 0..146096
  // Leap days come out before the division by 365. For the last day, 146096, that is (146096 - 100
  // + 4 - 1) / 365 = 399; without the last term it would be year 400.
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t march_month = (5 * day_of_year + 2) / 153;
  CivilTime civil;
  civil.day = static_cast<int>(day_of_year - (153 * march_month + 2) / 5 + 1);
  civil.month = static_cast<int>(march_month < 10 ? march_month + 3 : march_month - 9);
  // January and February close the March-based year, so their civil year is one higher.
  civil.year = year_of_era + era * 400 + (civil.month <= 2 ? 1 : 0);
  civil.hour = static_cast<int>(in_day / 3600);
  civil.minute = static_cast<int>(in_day / 60 % 60);
  civil.second = static_cast<int>(in_day % 60);
  return civil;
}

}  // namespace talmora
