// SipHash-1-3 (one compression round, three finalisation rounds), the keyed
// 64-bit hash behind random ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvendil::ids {

// The SipHash-1-3 of `data` under the keys (k0, k1).
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::span<const std::byte> data);

// The SipHash-1-3 of 64-bit words, each fed as its 8 little-endian bytes.
std::uint64_t siphash13_words(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint64_t> words);

// SipHash-2-4, the reference form, with the same byte order (it checks the
// shared rounds against the published test vectors).
std::uint64_t siphash24(std::uint64_t k0, std::uint64_t k1, std::span<const std::byte> data);

}  // namespace korvendil::ids
