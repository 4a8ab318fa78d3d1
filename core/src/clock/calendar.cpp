/*
 * Converts between day numbers and civil dates with integer arithmetic alone, and builds the
 * timestamp text, the French day and the week and month keys on those two conversions. Both count
 * years from 1 March in 400-year eras, so a leap day falls last and month lengths follow one
 * formula. The French offset and the ISO week first find a Sunday or a Thursday by day number,
 * then do plain subtraction or comparison. No state is kept between calls.
 */
#include "clock/calendar.hpp"

#include <fmt/format.h>

namespace korvendil::clock {
namespace {

using u128 = unsigned __int128;

// Days from 0000-03-01 to 1970-01-01: the civil algorithms count from a March
// so that the leap day ends the year.
constexpr std::uint64_t kEpochShift = 719468;
constexpr std::uint64_t kDaysPer400Years = 146097;

// Day number 0 (1970-01-01) is a Thursday; with Monday 0, Sunday is 6.
unsigned weekday_from_monday(std::uint64_t days) { return static_cast<unsigned>((days + 3) % 7); }

bool is_leap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned month_length(std::int64_t year, unsigned month) {
    static constexpr unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : lengths[month - 1];
}

std::uint64_t last_sunday_of(std::int64_t year, unsigned month) {
    const std::uint64_t last_day = days_from_civil(year, month, month_length(year, month));
    // Steps back to Sunday: 31 March 2025 is a Monday (0), so one day is taken off and the 30th
    // results; a month ending on a Sunday (6) takes off 0.
    return last_day - (weekday_from_monday(last_day) + 1) % 7;
}

}  // namespace

CivilDate civil_from_days(std::uint64_t days) {
    // Wide arithmetic so that the shift cannot wrap for the largest day numbers.
    const u128 z = u128{days} + kEpochShift;
    const u128 era = z / kDaysPer400Years;
    const auto doe = static_cast<std::uint64_t>(z % kDaysPer400Years);
    // Takes the leap days out before dividing by 365. On the last day of an era, 146096, this
    // gives (146096 - 100 + 4 - 1) / 365 = 399; without the last term it would be 400, a year
    // outside the era.
    const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, and (153 * mp + 2) / 5 is the number of days before month mp:
    // 31 for April, 61 for May.
    const std::uint64_t mp = (5 * doy + 2) / 153;
    const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    // January and February close the March-based year that began the calendar year before, hence
    // the added 1.
    const auto year = static_cast<std::int64_t>(u128{yoe} + 400 * era + (month <= 2 ? 1 : 0));
    return {year, month, day};
}

std::uint64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    // Keeps the unsigned subtraction at the end from wrapping below day 0.
    if (year < 1970) return 0;
    const std::int64_t y = month <= 2 ? year - 1 : year;
    const auto era = static_cast<std::uint64_t>(y / 400);
    const auto yoe = static_cast<std::uint64_t>(y % 400);
    const std::uint64_t mp = month > 2 ? month - 3 : month + 9;
    const std::uint64_t doy = (153 * mp + 2) / 5 + day - 1;
    const std::uint64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * kDaysPer400Years + doe - kEpochShift;
}

std::string format_rfc3339_utc(std::uint64_t unix_seconds) {
    const CivilDate date = civil_from_days(unix_seconds / kSecondsPerDay);
    const std::uint64_t s = unix_seconds % kSecondsPerDay;
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", date.year, date.month, date.day, s / 3600,
                       s % 3600 / 60, s % 60);
}

std::uint64_t french_utc_offset(std::uint64_t unix_seconds) {
    const std::int64_t year = civil_from_days(unix_seconds / kSecondsPerDay).year;
    // 3600 is 01:00 UTC, the hour of both changes.
    const std::uint64_t start = last_sunday_of(year, 3) * kSecondsPerDay + 3600;
    const std::uint64_t end = last_sunday_of(year, 10) * kSecondsPerDay + 3600;
    return start <= unix_seconds && unix_seconds < end ? 7200 : 3600;
}

std::uint64_t french_local_day(std::uint64_t unix_seconds) {
    return (unix_seconds + french_utc_offset(unix_seconds)) / kSecondsPerDay;
}

std::string format_iso_week(std::uint64_t days) {
    // Moves to the Thursday of the same Monday-based week, whose year is the ISO week-year.
    // 2021-01-03 is day 18630 and gives 18627, 2020-12-31; that is 365 days after 1 January 2020,
    // so 365 / 7 + 1 = week 53.
    const std::uint64_t thursday = (days + 3) / 7 * 7;
    const std::int64_t week_year = civil_from_days(thursday).year;
    const std::uint64_t week = (thursday - days_from_civil(week_year, 1, 1)) / 7 + 1;
    return fmt::format("{:04}-W{:02}", week_year, week);
}

std::string format_year_month(std::uint64_t days) {
    const CivilDate date = civil_from_days(days);
    return fmt::format("{:04}-{:02}", date.year, date.month);
}

}  // namespace korvendil::clock
