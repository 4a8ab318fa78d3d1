/*
 * Computes SipHash with a chosen number of rounds per word and at the end. The keys set up a
 * four-word state, each 64-bit word of input is mixed in, a last word carries the length, and
 * finish folds the state into one value. The word variant skips the byte loading but walks the
 * same steps.
 */
#include "ids/siphash.hpp"

#include <bit>

namespace korvendil::ids {
namespace {

struct SipState {
    std::uint64_t v0, v1, v2, v3;

    // SipHash's fixed constants keep the four words different even when both keys are zero.
    SipState(std::uint64_t k0, std::uint64_t k1)
        : v0(k0 ^ 0x736f6d6570736575ull),
          v1(k1 ^ 0x646f72616e646f6dull),
          v2(k0 ^ 0x6c7967656e657261ull),
          v3(k1 ^ 0x7465646279746573ull) {}

    void round() {
        v0 += v1, v1 = std::rotl(v1, 13), v1 ^= v0, v0 = std::rotl(v0, 32);
        v2 += v3, v3 = std::rotl(v3, 16), v3 ^= v2;
        v0 += v3, v3 = std::rotl(v3, 21), v3 ^= v0;
        v2 += v1, v1 = std::rotl(v1, 17), v1 ^= v2, v2 = std::rotl(v2, 32);
    }

    void compress(std::uint64_t m, int rounds) {
        // The word enters v3 before the rounds and v0 after them; moving either XOR would change
        // every hash.
        v3 ^= m;
        for (int i = 0; i < rounds; ++i) round();
        v0 ^= m;
    }

    std::uint64_t finish(int rounds) {
        v2 ^= 0xff;
        for (int i = 0; i < rounds; ++i) round();
        return v0 ^ v1 ^ v2 ^ v3;
    }
};

std::uint64_t load_le(const std::byte* bytes, std::size_t count) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < count; ++i) word |= std::uint64_t{std::to_integer<std::uint8_t>(bytes[i])} << (8 * i);
    return word;
}

std::uint64_t siphash(int c_rounds, int d_rounds, std::uint64_t k0, std::uint64_t k1,
                      std::span<const std::byte> data) {
    SipState state(k0, k1);
    // Rounded down to a multiple of 8: 13 bytes give 8 here and leave 5 for the last word.
    const std::size_t whole = data.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) state.compress(load_le(data.data() + i, 8), c_rounds);
    // At most 7 bytes remain, so they never reach the top byte, which holds the length modulo 256.
    // For 13 bytes, the tail fills bits 0 to 39 and the value 13 sits in bits 56 to 63. This word
    // is mixed in even when no bytes remain.
    const std::uint64_t last =
        load_le(data.data() + whole, data.size() - whole) | (std::uint64_t{data.size() & 0xff} << 56);
    state.compress(last, c_rounds);
    return state.finish(d_rounds);
}

}  // namespace

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::span<const std::byte> data) {
    return siphash(1, 3, k0, k1, data);
}

std::uint64_t siphash13_words(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint64_t> words) {
    SipState state(k0, k1);
    for (const std::uint64_t word : words) state.compress(word, 1);
    // Whole words leave no tail, so the last word holds only the length in bytes: two words give
    // 16 in the top byte.
    state.compress(std::uint64_t{(words.size() * 8) & 0xff} << 56, 1);
    return state.finish(3);
}

std::uint64_t siphash24(std::uint64_t k0, std::uint64_t k1, std::span<const std::byte> data) {
    return siphash(2, 4, k0, k1, data);
}

}  // namespace korvendil::ids
