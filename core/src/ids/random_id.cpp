/*
 * Makes ids by hashing the time and a shared counter under keys that each thread holds for itself.
 * A thread's first id reads 16 random bytes for its keys, or derives them from clocks and an
 * address when that fails; later ids reuse the keys and only step k0. Source, counter and time can
 * be passed in, so each stage can be run with known values.
 */
#include "ids/random_id.hpp"

#include <atomic>
#include <bit>
#include <cerrno>
#include <ctime>
#include <optional>
#include <sys/random.h>

#include <fmt/format.h>

#include "clock/clock.hpp"
#include "ids/siphash.hpp"

namespace korvendil::ids {
namespace {

std::atomic<std::uint64_t> id_counter{0};

// Used only when the system refuses random bytes: distinct per thread and per
// moment, which is all ids need to stay unique.
RandomIdKeys fallback_keys() {
    timespec mono{};
    clock_gettime(CLOCK_MONOTONIC, &mono);
    thread_local const char marker = 0;
    // The marker is thread-local, so its address differs between threads alive at the same time,
    // even when both clocks read the same.
    const std::uint64_t words[] = {clock::now_unix_nanoseconds(),
                                   static_cast<std::uint64_t>(mono.tv_sec) * 1'000'000'000u +
                                       static_cast<std::uint64_t>(mono.tv_nsec),
                                   reinterpret_cast<std::uintptr_t>(&marker)};
    return {siphash13_words(0, 0, words), siphash13_words(1, 1, words)};
}

}  // namespace

ssize_t system_getrandom(void* buffer, std::size_t size) { return getrandom(buffer, size, 0); }

Result<void> fill_random(std::span<std::byte> out, const GetRandomFn& source) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        const ssize_t got = source(out.data() + filled, out.size() - filled);
        if (got < 0) {
            // Copied at once, so that building the error below cannot change it.
            const int error = errno;
            if (error == EINTR) continue;
            return fail(errors::wrap_io_error("lecture de l'aléa du système", errors::IoError::from_errno(error)));
        }
        // A source that keeps returning 0 would make this loop endless, so it counts as a failure.
        if (got == 0) {
            return fail(errors::wrap_io_error("lecture de l'aléa du système",
                                              errors::IoError::of_kind(errors::IoErrorKind::UnexpectedEof)));
        }
        filled += static_cast<std::size_t>(got);
    }
    return {};
}

RandomIdKeys new_random_id_keys(const GetRandomFn& source) {
    std::array<std::byte, 16> bytes{};
    if (!fill_random(bytes, source)) return fallback_keys();
    RandomIdKeys keys;
    for (std::size_t i = 0; i < 8; ++i) {
        // Little-endian: bytes 0 to 7 form k0 and bytes 8 to 15 form k1, lowest first. The OR
        // relies on both keys starting at zero.
        keys.k0 |= std::uint64_t{std::to_integer<std::uint8_t>(bytes[i])} << (8 * i);
        keys.k1 |= std::uint64_t{std::to_integer<std::uint8_t>(bytes[8 + i])} << (8 * i);
    }
    return keys;
}

std::string make_random_id(RandomIdKeys& keys, std::uint64_t counter, std::uint64_t unix_nanoseconds) {
    // The rotation lifts a small counter above the lowest clock bits: counter 1 becomes 0x20000.
    const std::uint64_t seed = unix_nanoseconds ^ std::rotl(counter, 17);
    std::string id;
    id.reserve(32);
    for (std::uint64_t half = 0; half < 2; ++half) {
        const std::uint64_t k0 = keys.k0++;  // a new hasher takes the keys, then the next one k0 + 1
        // The halves differ in the lowest seed bit as well as in k0. Padding each to 16 digits
        // keeps the id at 32 characters even when a hash has leading zeros.
        const std::uint64_t words[] = {seed ^ half, counter};
        fmt::format_to(std::back_inserter(id), "{:016x}", siphash13_words(k0, keys.k1, words));
    }
    return id;
}

std::string generate_random_id() {
    thread_local std::optional<RandomIdKeys> keys;
    if (!keys) keys = new_random_id_keys();
    const std::uint64_t counter = id_counter.fetch_add(1, std::memory_order_relaxed);
    return make_random_id(*keys, counter, clock::now_unix_nanoseconds());
}

}  // namespace korvendil::ids
