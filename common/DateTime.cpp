/*
 * Converts between TDateTime day counts and calendar fields, the system clock and formatted text,
 * doing all arithmetic on whole milliseconds. Each conversion first rounds the double to
 * milliseconds with toMs, then uses floorDiv to split it into a day number and a non-negative
 * millisecond remainder. This lets values before 1899-12-30 still decode to a real date and time
 * of day. Calendar dates go through a day count relative to 1970-01-01, shifted by kUnixEpochDays.
 * fromTimePoint and toTimePoint add the offset of the C library's local time zone.
 */
#include "common/DateTime.h"

#include <cmath>
#include <cstdio>

namespace k3 {

namespace {

constexpr std::int64_t kMsDay = 86400000;

// Rounds the quotient toward negative infinity, unlike built-in division: floorDiv(-1, 86400000)
// gives -1, where -1 / 86400000 gives 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Counts years from March so the leap day falls at the end of a year, in 400-year eras of
    // 146097 days. Traced for 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306 and doe 135080,
    // and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of daysFromCivil: splits the count into a 400-year era and the day within it, then
// recovers the year, the March-based month and the day. For example, z = 0 yields 1970-01-01.
void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

// Milliseconds since 1899-12-30 00:00, rounded to the nearest millisecond.
std::int64_t toMs(TDateTime t) {
    // NaN and infinities map to 0 ms, which decodes as 1899-12-30 00:00.
    if (!std::isfinite(t)) return 0;
    return static_cast<std::int64_t>(std::llround(t * kMsPerDay));
}

TDateTime fromMs(std::int64_t ms) {
    // Splitting before converting keeps the fraction in [0, 1): -21600000 ms gives days -1 and
    // rest 64800000, so the result is -1 + 0.75 = -0.25.
    std::int64_t days = floorDiv(ms, kMsDay);
    std::int64_t rest = ms - days * kMsDay;
    return static_cast<double>(days) + static_cast<double>(rest) / kMsPerDay;
}

} // namespace

TDateTime encodeDateTime(const DateParts& p) {
    // Example: 1970-01-01 12:00 gives days 0 + 25569 and ms 43200000, so the result is 25569.5.
    // Hour, minute, second and msec are not range-checked, so an overflow carries into the
    // following day.
    std::int64_t days = daysFromCivil(p.year, static_cast<unsigned>(p.month), static_cast<unsigned>(p.day)) +
                        static_cast<std::int64_t>(kUnixEpochDays);
    std::int64_t ms = ((static_cast<std::int64_t>(p.hour) * 60 + p.minute) * 60 + p.second) * 1000 + p.msec;
    return fromMs(days * kMsDay + ms);
}

DateParts decodeDateTime(TDateTime t) {
    std::int64_t ms = toMs(t);
    // Floor division keeps rest in 0 … 86399999 even for negative values, so -0.25 decodes to
    // 1899-12-29 18:00.
    std::int64_t days = floorDiv(ms, kMsDay);
    std::int64_t rest = ms - days * kMsDay;
    DateParts p;
    civilFromDays(days - static_cast<std::int64_t>(kUnixEpochDays), p.year, p.month, p.day);
    p.msec = static_cast<int>(rest % 1000);
    rest /= 1000;
    p.second = static_cast<int>(rest % 60);
    rest /= 60;
    p.minute = static_cast<int>(rest % 60);
    p.hour = static_cast<int>(rest / 60);
    return p;
}

TDateTime fromTimePoint(std::chrono::system_clock::time_point tp) {
    using namespace std::chrono;
    // duration_cast truncates toward zero, so a negative count with a sub-millisecond part comes
    // out one too high; the next line steps it back.
    std::int64_t utcMs = duration_cast<milliseconds>(tp.time_since_epoch()).count();
    // floor to whole milliseconds for negative values too
    if (duration_cast<milliseconds>(tp.time_since_epoch()) > tp.time_since_epoch()) --utcMs;
    std::time_t secs = static_cast<std::time_t>(floorDiv(utcMs, 1000));
    std::tm lt{};
    localtime_r(&secs, &lt);
    // tm_gmtoff is the offset east of UTC in effect at that instant, so daylight saving time is
    // applied per value, not for the current moment.
    std::int64_t localMs = utcMs + static_cast<std::int64_t>(lt.tm_gmtoff) * 1000;
    return fromMs(localMs + static_cast<std::int64_t>(kUnixEpochDays) * kMsDay);
}

TDateTime now() { return fromTimePoint(std::chrono::system_clock::now()); }

std::chrono::system_clock::time_point toTimePoint(TDateTime t) {
    DateParts p = decodeDateTime(t);
    std::tm tm{};
    tm.tm_year = p.year - 1900;
    tm.tm_mon = p.month - 1;
    tm.tm_mday = p.day;
    tm.tm_hour = p.hour;
    tm.tm_min = p.minute;
    tm.tm_sec = p.second;
    // -1 lets mktime decide whether daylight saving time applies to this local date. Milliseconds
    // are added afterwards because struct tm has no field for them.
    tm.tm_isdst = -1;
    std::time_t secs = std::mktime(&tm);
    return std::chrono::system_clock::time_point(std::chrono::seconds(secs)) + std::chrono::milliseconds(p.msec);
}

int dayOfWeekMonday1(TDateTime t) {
    // Uses the rounded day number, so a value less than half a millisecond before midnight counts
    // as the next day, as decodeDateTime does.
    std::int64_t days = floorDiv(toMs(t), kMsDay);
    // 1899-12-30 (day 0) was a Saturday.
    std::int64_t r = ((days + 5) % 7 + 7) % 7;
    return static_cast<int>(r) + 1;
}

int secondOfDay(TDateTime t) {
    std::int64_t ms = toMs(t);
    std::int64_t rest = ms - floorDiv(ms, kMsDay) * kMsDay;
    return static_cast<int>(rest / 1000);
}

std::string formatDateTime(const std::string& pattern, TDateTime t) {
    DateParts p = decodeDateTime(t);
    std::string out;
    auto num = [&](int v, int width) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%0*d", width, v);
        out += buf;
    };
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    std::size_t i = 0;
    const std::size_t n = pattern.size();
    while (i < n) {
        // Letters are matched case-insensitively and consumed as runs of the same letter, and the
        // run length picks the width.
        char c = lower(pattern[i]);
        // Text inside double or single quotes is copied without the quotes; an unclosed quote
        // copies the rest of the pattern.
        if (pattern[i] == '"' || pattern[i] == '\'') {   // quoted literal
            char q = pattern[i++];
            while (i < n && pattern[i] != q) out += pattern[i++];
            if (i < n) ++i;
            continue;
        }
        std::size_t run = 1;
        while (i + run < n && lower(pattern[i + run]) == c) ++run;
        switch (c) {
        case 'y':
            // Three or more y's give the four-digit year, and one or two give year % 100 padded to
            // two digits. Minutes are 'n' because 'm' is always the month, so "hh:nn" at 09:05
            // gives "09:05".
            if (run >= 3) num(p.year, 4); else num(p.year % 100, 2);
            break;
        case 'm': num(p.month, run >= 2 ? 2 : 1); break;
        case 'd': num(p.day, run >= 2 ? 2 : 1); break;
        case 'h': num(p.hour, run >= 2 ? 2 : 1); break;
        case 'n': num(p.minute, run >= 2 ? 2 : 1); break;
        case 's': num(p.second, run >= 2 ? 2 : 1); break;
        // Fewer than three z's print the milliseconds unpadded.
        case 'z': num(p.msec, run >= 3 ? 3 : 1); break;
        // Any other run, such as separators or unused letters, is copied unchanged.
        default: out.append(pattern, i, run); break;
        }
        i += run;
    }
    return out;
}

std::string logStamp(TDateTime t) { return formatDateTime("dd.mm.yyyy hh:nn:ss", t); }

} // namespace k3
