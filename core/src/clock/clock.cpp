/*
 * Reads the system clock anew on each call and turns the reading into unsigned seconds or
 * nanoseconds. Conversion is separate from reading, so it can be run on a reading made by hand.
 */
#include "clock/clock.hpp"

#include <ctime>

namespace korvendil::clock {

RealtimeReading read_realtime() {
    timespec ts{};
    // CLOCK_REALTIME always exists; on the impossible failure the zero reading stands.
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return {};
    return {static_cast<std::int64_t>(ts.tv_sec), static_cast<std::int64_t>(ts.tv_nsec)};
}

std::uint64_t unix_seconds_of(RealtimeReading reading) {
    // The sign is tested before the cast, since -1 would otherwise become 2^64 - 1.
    return reading.seconds < 0 ? 0 : static_cast<std::uint64_t>(reading.seconds);
}

std::uint64_t unix_nanoseconds_of(RealtimeReading reading) {
    if (reading.seconds < 0 || reading.nanoseconds < 0) return 0;
    // Casting before multiplying keeps the product unsigned, so overflow wraps instead of being
    // undefined.
    return static_cast<std::uint64_t>(reading.seconds) * 1'000'000'000u +
           static_cast<std::uint64_t>(reading.nanoseconds);
}

std::uint64_t now_unix_seconds() { return unix_seconds_of(read_realtime()); }

std::uint64_t now_unix_nanoseconds() { return unix_nanoseconds_of(read_realtime()); }

std::uint64_t SystemClock::now() const { return now_unix_seconds(); }
std::uint64_t SystemClock::wall_now() const { return now_unix_seconds(); }
std::uint64_t SystemClock::unix_now() const { return now_unix_seconds(); }

}  // namespace korvendil::clock
