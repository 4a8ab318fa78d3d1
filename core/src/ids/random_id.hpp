// Random ids of usage-statistics events and sessions: 32 lower-case hex digits,
// two SipHash-1-3 halves over the real-time clock and a process-wide counter,
// keyed per thread from the system's random source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <sys/types.h>

#include "errors/result.hpp"

namespace korvendil::ids {

// A new random id, e.g. "3f9a0c…" (32 characters). Safe from any thread: the
// counter is atomic and the hasher keys are per thread. Never fails.
std::string generate_random_id();

// A random source that behaves like getrandom(2): fills up to `size` bytes at
// `buffer` and returns how many, or -1 with errno set.
using GetRandomFn = std::function<ssize_t(void* buffer, std::size_t size)>;

// getrandom(2) itself, without flags.
ssize_t system_getrandom(void* buffer, std::size_t size);

// Fills `out` completely from `source`, retrying on EINTR and short reads;
// fails with `io` "lecture de l'aléa du système : …" on any other error or when
// the source returns no byte.
Result<void> fill_random(std::span<std::byte> out, const GetRandomFn& source = system_getrandom);

// The two SipHash keys of one thread's hashers; `k0` grows by one for every
// hasher built from them.
struct RandomIdKeys {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

// Keys read from `source`. When the source fails, keys are derived from the
// clocks and the thread, which keeps ids distinct though not unpredictable.
RandomIdKeys new_random_id_keys(const GetRandomFn& source = system_getrandom);

// The id for counter value `counter` at real-time `unix_nanoseconds`:
// seed = t ^ rotl(counter, 17); half h = SipHash-1-3 with the current keys
// (k0 then increased) of the words seed ^ h and counter, as 16 hex digits.
std::string make_random_id(RandomIdKeys& keys, std::uint64_t counter, std::uint64_t unix_nanoseconds);

}  // namespace korvendil::ids
