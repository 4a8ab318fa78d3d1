/*
 * Joins clock, process id and a counter that moves on with each call, so names made within one
 * nanosecond still get different counters.
 */
#include "fsutil/temp_name.hpp"

#include <atomic>
#include <unistd.h>

#include <fmt/format.h>

#include "clock/clock.hpp"

namespace korvendil::fsutil {

namespace {

std::atomic<std::uint64_t> temp_name_counter{0};

}  // namespace

std::string format_temp_name(std::uint64_t unix_nanoseconds, std::uint64_t process_id, std::uint64_t counter) {
    // For example 255, 16 and 1 give "ff101".
    return fmt::format("{:x}{:x}{:x}", unix_nanoseconds, process_id, counter);
}

std::string unique_temp_name() {
    std::uint64_t counter = temp_name_counter.fetch_add(1, std::memory_order_relaxed);
    return format_temp_name(clock::now_unix_nanoseconds(), static_cast<std::uint64_t>(::getpid()), counter);
}

}  // namespace korvendil::fsutil
