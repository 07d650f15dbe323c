/*
 * Tests TDateTime, a double that counts days from 1899-12-30, with the fraction giving the time of
 * day. The encode/decode round trip must be exact to the millisecond, also for negative values,
 * leap days and rounding just before midnight. dateOf and secondOfDay must agree with that
 * rounding. dayOfWeekMonday1 numbers Monday as 1. fromTimePoint and toTimePoint convert through
 * local time, and formatDateTime takes the Delphi-style tokens shown.
 */
#include "common/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

using k3::DateParts;

namespace {

// Compares field by field so that a failure shows which part differs.
void expectParts(const DateParts& a, const DateParts& b) {
    EXPECT_EQ(a.year, b.year);
    EXPECT_EQ(a.month, b.month);
    EXPECT_EQ(a.day, b.day);
    EXPECT_EQ(a.hour, b.hour);
    EXPECT_EQ(a.minute, b.minute);
    EXPECT_EQ(a.second, b.second);
    EXPECT_EQ(a.msec, b.msec);
}

TEST(DateTime, KnownDayNumbers) {
    EXPECT_EQ(k3::encodeDateTime({1899, 12, 30}), 0.0);
    EXPECT_EQ(k3::encodeDateTime({1899, 12, 31}), 1.0);
    EXPECT_EQ(k3::encodeDateTime({1900, 1, 1}), 2.0);
    EXPECT_EQ(k3::encodeDateTime({1970, 1, 1}), k3::kUnixEpochDays);
    // 2000-01-01 lies 36526 days after the day-zero date.
    EXPECT_EQ(k3::encodeDateTime({2000, 1, 1}), 36526.0);
    EXPECT_EQ(k3::encodeDateTime({1899, 12, 30, 12}), 0.5);
    EXPECT_EQ(k3::encodeDateTime({1899, 12, 29}), -1.0);
    // Before 1899-12-30 the count runs on linearly: 29th 18:00 is -0.25.
    EXPECT_DOUBLE_EQ(k3::encodeDateTime({1899, 12, 29, 18}), -0.25);
    expectParts(k3::decodeDateTime(-0.25), {1899, 12, 29, 18, 0, 0, 0});
    expectParts(k3::decodeDateTime(0.0), {1899, 12, 30, 0, 0, 0, 0});
    // dateOf rounds down, so -0.25 gives -1.0 (the 29th) rather than 0.
    EXPECT_EQ(k3::dateOf(-0.25), -1.0);
    EXPECT_EQ(k3::dateOf(0.75), 0.0);
}

TEST(DateTime, RoundTripsAroundEpochLeapDaysAndEveryMillisecondStep) {
    const DateParts cases[] = {
        {1899, 12, 30, 0, 0, 0, 1},   {1899, 12, 29, 23, 59, 59, 999}, {1899, 12, 30, 23, 59, 59, 999},
        {1899, 12, 31, 0, 0, 0, 0},   {1800, 3, 1, 6, 7, 8, 9},        {1900, 2, 28, 12, 0, 0, 500},
        {1900, 3, 1, 0, 0, 0, 0},     {2000, 2, 29, 13, 14, 15, 16},   {2024, 2, 29, 23, 59, 59, 999},
        {2023, 3, 1, 0, 0, 0, 0},     {2100, 12, 31, 23, 59, 59, 1},   {9999, 12, 31, 23, 59, 59, 999},
    };
    for (const DateParts& p : cases) {
        SCOPED_TRACE(std::to_string(p.year) + "-" + std::to_string(p.month) + "-" + std::to_string(p.day));
        expectParts(k3::decodeDateTime(k3::encodeDateTime(p)), p);
    }
    // Every millisecond of a second late in a day (where 0.1 s truncation errors show).
    for (int ms = 0; ms < 1000; ++ms) {
        DateParts p{2031, 7, 15, 23, 59, 58, ms};
        DateParts back = k3::decodeDateTime(k3::encodeDateTime(p));
        // ASSERT stops at the first bad millisecond instead of reporting up to a thousand
        // failures.
        ASSERT_EQ(back.msec, ms);
        ASSERT_EQ(back.second, 58);
    }
    // Sums of fractions that are not exact in binary decode to the intended time.
    double t = k3::encodeDateTime({2020, 1, 1});
    // Ten steps of 0.1 s do not sum exactly in binary, so decode must round to the nearest
    // millisecond to reach 00:00:01.000.
    for (int i = 0; i < 10; ++i) t += 0.1 / 86400.0;
    expectParts(k3::decodeDateTime(t), {2020, 1, 1, 0, 0, 1, 0});
    // Rounding near midnight rolls over to the next day consistently.
    double nearMidnight = k3::encodeDateTime({2020, 1, 1}) + 1.0 - 0.0004 / 86400.0;
    expectParts(k3::decodeDateTime(nearMidnight), {2020, 1, 2, 0, 0, 0, 0});
    EXPECT_EQ(k3::dateOf(nearMidnight), k3::encodeDateTime({2020, 1, 2}));
    EXPECT_EQ(k3::secondOfDay(nearMidnight), 0);
}

TEST(DateTime, DayOfWeekAndSecondOfDay) {
    EXPECT_EQ(k3::dayOfWeekMonday1(0.0), 6);   // 1899-12-30: Saturday
    EXPECT_EQ(k3::dayOfWeekMonday1(k3::encodeDateTime({1900, 1, 1})), 1);
    EXPECT_EQ(k3::dayOfWeekMonday1(k3::encodeDateTime({2024, 2, 29})), 4);   // Thursday
    EXPECT_EQ(k3::dayOfWeekMonday1(k3::encodeDateTime({2024, 3, 3})), 7);    // Sunday
    EXPECT_EQ(k3::dayOfWeekMonday1(-1.0), 5);
    // The 999 ms are dropped rather than rounded up, giving the day's last second, 86399.
    EXPECT_EQ(k3::secondOfDay(k3::encodeDateTime({2024, 2, 29, 23, 59, 59, 999})), 86399);
    // 1·3600 + 2·60 + 3 = 3723.
    EXPECT_EQ(k3::secondOfDay(k3::encodeDateTime({2024, 2, 29, 1, 2, 3})), 3723);
}

TEST(DateTime, SystemClockConversionIsLocalTime) {
    ::setenv("TZ", "Europe/Moscow", 1);   // UTC+3, no DST since 2014
    ::tzset();
    using namespace std::chrono;
    // 21:30:00.123 UTC on 2024-02-29 plus three hours is 00:30:00.123 local time on 2024-03-01,
    // crossing the end of a leap February.
    system_clock::time_point tp = sys_days{year{2024} / 2 / 29} + hours{21} + minutes{30} + milliseconds{123};
    k3::TDateTime t = k3::fromTimePoint(tp);
    expectParts(k3::decodeDateTime(t), {2024, 3, 1, 0, 30, 0, 123});
    EXPECT_EQ(k3::toTimePoint(t), tp);
    auto nowTp = system_clock::now();
    k3::TDateTime n = k3::now();
    // now() must match the system clock to within 2 s.
    EXPECT_LT(std::abs(duration_cast<milliseconds>(k3::toTimePoint(n) - nowTp).count()), 2000);
    ::unsetenv("TZ");
    ::tzset();
}

TEST(DateTime, Formatting) {
    k3::TDateTime t = k3::encodeDateTime({2024, 2, 9, 7, 5, 3, 42});
    // In the format strings nn is minutes, mm is months, zzz is zero-padded milliseconds (42 →
    // 042) and yy is the two-digit year.
    EXPECT_EQ(k3::logStamp(t), "09.02.2024 07:05:03");
    EXPECT_EQ(k3::formatDateTime("hh:nn:ss  dd:mm:yyyy", t), "07:05:03  09:02:2024");
    EXPECT_EQ(k3::formatDateTime("yyyy-mm-dd hh:nn:ss.zzz", t), "2024-02-09 07:05:03.042");
    EXPECT_EQ(k3::formatDateTime("yymmdd", t), "240209");
}

} // namespace
