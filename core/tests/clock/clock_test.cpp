/*
 * Checks how a raw clock reading becomes unsigned seconds and nanoseconds, then how the clock
 * objects hand such values out. Fixed readings pin the conversion, while the system tests bracket
 * a reading between two others, because the exact value cannot be known. The replaying clock is
 * driven by a variable the test changes between calls.
 */
#include "clock/clock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <memory>

namespace korvendil::clock {
namespace {

TEST(UnixSeconds, DropsFractionsAndClampsReadingsBefore1970) {
    struct Case {
        RealtimeReading reading;
        std::uint64_t seconds;
        std::uint64_t nanoseconds;
    };
    const Case cases[] = {
        {{0, 0}, 0, 0},
        {{1743296400, 999'999'999}, 1743296400, 1743296400'999'999'999u},
        {{-1, 500'000'000}, 0, 0},  // half a second before 1970
        {{-86400 * 365, 0}, 0, 0},
    };
    // The reading of -1 s plus 500'000'000 ns is -0.5 s; an unsigned result cannot hold it, so it
    // becomes 0 instead of wrapping to a huge number.
    for (const auto& c : cases) {
        EXPECT_EQ(unix_seconds_of(c.reading), c.seconds) << c.reading.seconds;
        EXPECT_EQ(unix_nanoseconds_of(c.reading), c.nanoseconds) << c.reading.seconds;
    }
}

TEST(UnixSeconds, ReadsTheSystemWallClock) {
    const auto before = static_cast<std::uint64_t>(std::time(nullptr));
    const std::uint64_t now = now_unix_seconds();
    const auto after = static_cast<std::uint64_t>(std::time(nullptr));
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
    // The nanosecond reading is taken after now, so cut back to whole seconds it may be equal or
    // later.
    EXPECT_GE(now_unix_nanoseconds() / 1'000'000'000u, now);
}

TEST(SystemClock, AnswersAllThreeOperationsWithTheWallClock) {
    const std::unique_ptr<Clock> clock = std::make_unique<SystemClock>();
    const std::uint64_t before = now_unix_seconds();
    const std::uint64_t readings[] = {clock->now(), clock->wall_now(), clock->unix_now()};
    const std::uint64_t after = now_unix_seconds();
    for (const auto reading : readings) {
        EXPECT_GE(reading, before);
        EXPECT_LE(reading, after);
    }
}

TEST(FunctionClock, ReplaysTheTimeItIsGiven) {
    std::atomic<std::uint64_t> time{1743296399};
    // The lambda refers to time rather than copying it, so time must outlive the clock.
    const FunctionClock clock([&] { return time.load(); });
    const Clock& as_clock = clock;
    EXPECT_EQ(as_clock.unix_now(), 1743296399u);
    time = 1743296400;
    EXPECT_EQ(as_clock.now(), 1743296400u);
    EXPECT_EQ(as_clock.wall_now(), 1743296400u);
    // This second is when French clocks go to summer time, two hours ahead of UTC: 2 * 3600 =
    // 7200.
    EXPECT_EQ(french_utc_offset(as_clock.unix_now()), 7200u);
}

}  // namespace
}  // namespace korvendil::clock
