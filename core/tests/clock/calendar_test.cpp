/*
 * Checks the calendar arithmetic against fixed dates, then against wider evidence: a round trip
 * over four centuries and the system's own Paris zone data. Days and seconds count from 1970-01-01
 * in UTC. The day conversions come first because later tests use days_from_civil to write their
 * inputs or expected values, so a fault there shows up in those as well. The zone comparison
 * changes the TZ variable of the whole process and puts it back when it ends.
 */
#include "clock/calendar.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

namespace korvendil::clock {
namespace {

TEST(CivilFromDays, ConvertsDayNumbersAcrossLeapRules) {
    struct Case {
        std::uint64_t days;
        CivilDate date;
    };
    // The rows sit on both sides of each leap rule. 1970 goes from day 58, 28 February, straight
    // to 1 March. 2000 divides by 400 and keeps its 29 February, while 2100 divides by 100 only
    // and goes from day 47540 to 1 March.
    const Case cases[] = {
        {0, {1970, 1, 1}},       {58, {1970, 2, 28}},     {59, {1970, 3, 1}},
        {365, {1971, 1, 1}},     {789, {1972, 2, 29}},    {11016, {2000, 2, 29}},
        {11017, {2000, 3, 1}},   {47541, {2100, 3, 1}},   {47540, {2100, 2, 28}},
        {20087, {2024, 12, 30}}, {2932896, {9999, 12, 31}}, {2932897, {10000, 1, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(civil_from_days(c.days), c.date) << c.days;
        EXPECT_EQ(days_from_civil(c.date.year, c.date.month, c.date.day), c.days) << c.days;
    }
    // The result is unsigned, so a date before 1970 gives 0 instead of wrapping; the round trip
    // does not hold there.
    EXPECT_EQ(days_from_civil(1969, 12, 31), 0u);
}

TEST(CivilFromDays, RoundTripsEveryDayOfFourCenturies) {
    // 146097 days are one full Gregorian cycle: 400 times 365, plus 97 leap days. The extra 500
    // cross into the next cycle.
    for (std::uint64_t d = 0; d < 146097 + 500; ++d) {
        const CivilDate date = civil_from_days(d);
        ASSERT_EQ(days_from_civil(date.year, date.month, date.day), d);
    }
}

TEST(CivilFromDays, HandlesTheLargestDayNumbers) {
    // The last day numbers must not wrap into early years.
    const CivilDate date = civil_from_days(UINT64_MAX);
    // UINT64_MAX days divided by 365.2425 is about 5.05e16 years, just above this bound.
    EXPECT_GT(date.year, 50'000'000'000'000'000LL);
    EXPECT_GE(date.month, 1u);
    EXPECT_LE(date.month, 12u);
}

TEST(FormatRfc3339Utc, WritesTwentyCharacterTimestamps) {
    struct Case {
        std::uint64_t seconds;
        const char* text;
    };
    const Case cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {86399, "1970-01-01T23:59:59Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {1743296400, "2025-03-30T01:00:00Z"},
        {253402300799, "9999-12-31T23:59:59Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_rfc3339_utc(c.seconds), c.text) << c.seconds;
    // Past year 9999 the year simply grows a digit.
    EXPECT_EQ(format_rfc3339_utc(253402300800), "10000-01-01T00:00:00Z");
}

TEST(FrenchUtcOffset, SwitchesOnTheLastSundaysAtOneUtc) {
    struct Case {
        std::uint64_t seconds;
        std::uint64_t offset;
        const char* what;
    };
    // Most rows come in pairs, one second before a change and the change itself. The March change
    // goes from +1 h to +2 h, the October one back. The same rule is expected from 1970 on.
    const Case cases[] = {
        {1743296399, 3600, "2025-03-30T00:59:59Z"}, {1743296400, 7200, "2025-03-30T01:00:00Z"},
        {1761440399, 7200, "2025-10-26T00:59:59Z"}, {1761440400, 3600, "2025-10-26T01:00:00Z"},
        {1711846799, 3600, "2024-03-31T00:59:59Z"}, {1711846800, 7200, "2024-03-31T01:00:00Z"},
        {1729990799, 7200, "2024-10-27T00:59:59Z"}, {1729990800, 3600, "2024-10-27T01:00:00Z"},
        {1616893200, 7200, "2021-03-28T01:00:00Z"}, {1635642000, 3600, "2021-10-31T01:00:00Z"},
        {7520399, 3600, "1970-03-29T00:59:59Z"},    {7520400, 7200, "1970-03-29T01:00:00Z"},
        {0, 3600, "1970-01-01"},                    {1767225600, 3600, "2026-01-01"},
        {1751322600, 7200, "2025-06-30T22:30:00Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(french_utc_offset(c.seconds), c.offset) << c.what;
}

TEST(FrenchUtcOffset, AgreesWithTheParisZoneEveryHourFrom1996To2037) {
    // Since 1996 France follows the rule exactly; the system's zone data are an
    // independent witness of it.
    if (!std::filesystem::exists("/usr/share/zoneinfo/Europe/Paris")) GTEST_SKIP() << "no zone data";
    // Restores TZ however the test ends, so that a failure here cannot leak
    // the zone into later tests.
    struct ZoneGuard {
        // Members are initialised before the constructor body runs, so both record the old zone
        // before setenv replaces it. The string is a copy, as the pointer from getenv may not
        // survive setenv. A separate flag tells an empty TZ from an unset one.
        bool had_zone = std::getenv("TZ") != nullptr;
        std::string saved = had_zone ? std::getenv("TZ") : "";
        ZoneGuard() {
            setenv("TZ", "Europe/Paris", 1);
            tzset();
        }
        ~ZoneGuard() {
            if (had_zone) {
                setenv("TZ", saved.c_str(), 1);
            } else {
                unsetenv("TZ");
            }
            // The C library keeps the zone it last loaded, so restoring the variable is not enough
            // without this call.
            tzset();
        }
    } zone;
    const std::uint64_t from = 820454400;   // 1996-01-01
    const std::uint64_t to = 2145916800;    // 2038-01-01
    for (std::uint64_t t = from; t < to; t += 3600) {
        // Changes fall on whole hours, so testing each hour and the second before it catches a
        // switch that is one second early or late.
        for (const std::uint64_t instant : {t - 1, t}) {
            const auto as_time = static_cast<time_t>(instant);
            tm local{};
            localtime_r(&as_time, &local);
            ASSERT_EQ(french_utc_offset(instant), static_cast<std::uint64_t>(local.tm_gmtoff))
                << format_rfc3339_utc(instant);
        }
    }
}

TEST(FrenchLocalDay, IsTheCalendarDayInFrance) {
    EXPECT_EQ(french_local_day(1751322600), days_from_civil(2025, 7, 1));  // 2025-06-30T22:30:00Z, +2 h
    EXPECT_EQ(french_local_day(1767223800), days_from_civil(2026, 1, 1));  // 2025-12-31T23:30:00Z, +1 h
    EXPECT_EQ(french_local_day(1767218400), days_from_civil(2025, 12, 31));  // 22:00Z is 23:00 in France
    // One hour ahead, it is 01:00 on the same first day.
    EXPECT_EQ(french_local_day(0), 0u);
}

TEST(FormatIsoWeek, UsesTheWeekYearOfTheThursday) {
    struct Case {
        std::int64_t year;
        unsigned month, day;
        const char* key;
    };
    // A week belongs to the year that holds its Thursday. Monday 2024-12-30 has its Thursday on
    // 2025-01-02, hence 2025-W01; Sunday 2021-01-03 has it on 2020-12-31, hence 2020-W53.
    const Case cases[] = {
        {1970, 1, 1, "1970-W01"},   {1970, 1, 4, "1970-W01"},   {1970, 1, 5, "1970-W02"},
        {2024, 12, 29, "2024-W52"}, {2024, 12, 30, "2025-W01"}, {2020, 12, 31, "2020-W53"},
        {2021, 1, 3, "2020-W53"},   {2021, 1, 4, "2021-W01"},   {2026, 12, 31, "2026-W53"},
        {2027, 1, 1, "2026-W53"},   {2008, 12, 29, "2009-W01"}, {2010, 1, 3, "2009-W53"},
        {2016, 1, 3, "2015-W53"},   {2025, 7, 1, "2025-W27"},   {2037, 12, 31, "2037-W53"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_iso_week(days_from_civil(c.year, c.month, c.day)), c.key) << c.key;
    }
}

TEST(FormatYearMonth, WritesTheMonthKey) {
    EXPECT_EQ(format_year_month(0), "1970-01");
    EXPECT_EQ(format_year_month(days_from_civil(2025, 3, 31)), "2025-03");
    EXPECT_EQ(format_year_month(days_from_civil(2025, 12, 1)), "2025-12");
}

}  // namespace
}  // namespace korvendil::clock
