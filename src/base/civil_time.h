// Calendar arithmetic in UTC (the proleptic Gregorian calendar, no leap seconds), our own on
// every platform: the C library's timegm and gmtime_r are not everywhere, and their results
// must not depend on one. Pure; safe from any thread.
#pragma once

#include <cstdint>

namespace talmora {

struct CivilTime {
  int64_t year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Days from 1970-01-01 to the given date (negative before it). `month` is 1..12; `day` counts
// on from the month's first, so day 31 of February is a day of March, as timegm has it.
int64_t DaysFromCivil(int64_t year, int month, int day);

// Seconds since 1970-01-01T00:00:00Z; hour, minute and second count on like `day` (second 60
// is the next minute's first).
int64_t UnixSeconds(const CivilTime& time);

// The UTC date and time of `seconds` since 1970-01-01T00:00:00Z.
CivilTime CivilFromUnixSeconds(int64_t seconds);

}  // namespace talmora
