// The core's time source: whole unix seconds of the wall clock, read through a
// replaceable `Clock` so that code depending on "now" can be tested with a set
// time. The calendar functions (civil dates, timestamp text, French legal day,
// week and month keys) come with this header.
#pragma once

#include <cstdint>
#include <functional>

#include "clock/calendar.hpp"

namespace korvendil::clock {

// One reading of the system real-time clock, as the system gives it: `seconds`
// is negative when the clock is set before 1970; `nanoseconds` is 0..999999999.
struct RealtimeReading {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
};

// Reads the system real-time clock (CLOCK_REALTIME). Never fails.
RealtimeReading read_realtime();

// Whole seconds since 1970 of a reading, fractions dropped; 0 for a reading before 1970.
std::uint64_t unix_seconds_of(RealtimeReading reading);

// Nanoseconds since 1970 of a reading (seconds x 10^9 + nanoseconds, wrapping
// modulo 2^64); 0 for a reading before 1970. Seeds unique names and random ids.
std::uint64_t unix_nanoseconds_of(RealtimeReading reading);

// The wall clock now, in whole unix seconds; 0 when the clock reads before 1970.
std::uint64_t now_unix_seconds();

// The wall clock now, in nanoseconds since 1970; 0 when the clock reads before 1970.
std::uint64_t now_unix_nanoseconds();

// The time source handed to the engine and kept in the usage-statistics
// context. Its three operations each return unix seconds; usage statistics
// (events, sessions, counters, the uploader) read the third. Implementations
// must be safe to call from any thread.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::uint64_t now() const = 0;       // first operation
    virtual std::uint64_t wall_now() const = 0;  // second operation
    virtual std::uint64_t unix_now() const = 0;  // third operation: what usage statistics read
};

// The wall clock: all three operations answer with `now_unix_seconds`.
class SystemClock final : public Clock {
public:
    std::uint64_t now() const override;
    std::uint64_t wall_now() const override;
    std::uint64_t unix_now() const override;
};

// A clock whose three operations all answer with `read()`: a set or stepped
// time for tests and replays. `read` must be safe to call from any thread that
// uses the clock.
class FunctionClock final : public Clock {
public:
    explicit FunctionClock(std::function<std::uint64_t()> read) : read_(std::move(read)) {}
    std::uint64_t now() const override { return read_(); }
    std::uint64_t wall_now() const override { return read_(); }
    std::uint64_t unix_now() const override { return read_(); }

private:
    std::function<std::uint64_t()> read_;
};

}  // namespace korvendil::clock
