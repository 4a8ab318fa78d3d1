// Calendar arithmetic on unix seconds and day numbers (days since 1970-01-01,
// proleptic Gregorian calendar), the RFC 3339 timestamp text, and the keys of
// the French legal day that usage statistics count by. Pure functions; no time
// zone database is read and the user's own zone plays no part.
#pragma once

#include <cstdint>
#include <string>

namespace korvendil::clock {

inline constexpr std::uint64_t kSecondsPerDay = 86400;

struct CivilDate {
    std::int64_t year = 1970;
    unsigned month = 1;  // 1-12
    unsigned day = 1;    // 1-31

    friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

// The civil date of a day number.
CivilDate civil_from_days(std::uint64_t days);

// The day number of a valid civil date from 1970-01-01 on (the inverse of
// `civil_from_days`); years before 1970 give 0.
std::uint64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);

// "YYYY-MM-DDTHH:MM:SSZ", exactly 20 characters for years up to 9999 (the year
// is zero-padded to at least 4 digits), e.g. "2025-03-30T01:00:00Z".
std::string format_rfc3339_utc(std::uint64_t unix_seconds);

// 7200 from the last Sunday of March 01:00 UTC up to (excluded) the last Sunday
// of October 01:00 UTC of the instant's year, else 3600: French legal time.
std::uint64_t french_utc_offset(std::uint64_t unix_seconds);

// The day number of the calendar day in France at that instant:
// (t + french_utc_offset(t)) / 86400.
std::uint64_t french_local_day(std::uint64_t unix_seconds);

// The ISO 8601 week key "YYYY-Www" of a day number, e.g. "2025-W01"; the year
// is the ISO week-year (2021-01-03 is in "2020-W53").
std::string format_iso_week(std::uint64_t days);

// The month key "YYYY-MM" of a day number, e.g. "2025-03".
std::string format_year_month(std::uint64_t days);

}  // namespace korvendil::clock
