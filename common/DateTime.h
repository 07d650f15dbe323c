// TDateTime: days since 1899-12-30 as a double, the time of day as the
// fraction, in local time. Conversions to and from the system clock.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <string>

namespace k3 {

using TDateTime = double;

constexpr double kMsPerDay = 86400000.0;
// 1899-12-30 is 25569 days before 1970-01-01.
constexpr double kUnixEpochDays = 25569.0;

struct DateParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, msec = 0;
};

TDateTime encodeDateTime(const DateParts& p);
DateParts decodeDateTime(TDateTime t);

// Local wall-clock time.
TDateTime now();
TDateTime fromTimePoint(std::chrono::system_clock::time_point tp);
std::chrono::system_clock::time_point toTimePoint(TDateTime t);

// Day of week 1 = Monday … 7 = Sunday.
int dayOfWeekMonday1(TDateTime t);
// Whole days, i.e. midnight of t's date. The value is first rounded to the
// millisecond, as decodeDateTime does, so both agree near midnight. Before
// 1899-12-30 the day count runs on linearly (floor), e.g. -0.25 is 1899-12-29 18:00.
inline double dateOf(TDateTime t) { return std::floor(std::round(t * kMsPerDay) / kMsPerDay); }
// Seconds since midnight of t's date, 0 … 86399.
int secondOfDay(TDateTime t);

// Formats with a small strftime-like pattern of the program's own texts:
// yyyy mm dd hh nn ss zzz, e.g. "hh:nn:ss  dd:mm:yyyy".
std::string formatDateTime(const std::string& pattern, TDateTime t);
// The short date and long time format of the diagnostic log: "dd.mm.yyyy hh:nn:ss".
std::string logStamp(TDateTime t);

} // namespace k3
