// Byte scanners shared by the reader and the writer: 16 bytes
// per step with SSE2 (x86-64), then 8 in a 64-bit word, then one by one. They
// never read outside [p, end).
#pragma once

#include <cstdint>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvendil::json::scan {

// Eight bytes at once in a 64-bit word: each function flags (high bit of the
// byte) the bytes that match. Bytes above the first flagged one may be flagged
// falsely by a borrow, never below it, so the lowest flag is always exact.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
inline std::uint64_t swar_below(std::uint64_t x, unsigned char n) { return (x - kOnes * n) & ~x & kHighs; }
inline std::uint64_t swar_equal(std::uint64_t x, unsigned char c) { return swar_below(x ^ (kOnes * c), 1); }

inline std::uint64_t load8(const char* p) {
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    return x;
}

#if defined(__SSE2__)
inline __m128i below_0x20(__m128i v) { return _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1f)), v); }
#endif

// Returns the first byte of [p, end) that `is_stop` flags, or end: 16 bytes per
// step through `mask16` (SSE2), then 8 through `mask8`, then one by one.
template <typename Mask16, typename Mask8, typename IsStop>
inline const char* find_first([[maybe_unused]] const char* p, const char* end, [[maybe_unused]] Mask16 mask16,
                              [[maybe_unused]] Mask8 mask8, IsStop is_stop) {
#if defined(__SSE2__)
    for (; end - p >= 16; p += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(mask16(block)));
        if (mask != 0) return p + __builtin_ctz(mask);
    }
#endif
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (end - p >= 8) {
        const std::uint64_t mask = mask8(load8(p));
        if (mask != 0) return p + __builtin_ctzll(mask) / 8;
        p += 8;
    }
#endif
    for (; p < end; ++p) {
        if (is_stop(static_cast<unsigned char>(*p))) return p;
    }
    return end;
}

inline bool is_string_stop(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }
inline bool is_escape_candidate(unsigned char c) { return c == '"' || c == '\\' || c < 0x20 || c == 0x7f || c == 0xe2; }

// Inside a string being read: the first double quote, backslash or byte below 0x20.
inline const char* find_string_stop(const char* p, const char* end) {
    return find_first(
        p, end,
#if defined(__SSE2__)
        [](__m128i v) {
            return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                                below_0x20(v));
        },
#else
        nullptr,
#endif
        [](std::uint64_t x) { return swar_equal(x, '"') | swar_equal(x, '\\') | swar_below(x, 0x20); },
        is_string_stop);
}

// Inside a string being written: the first byte that may need an escape (below
// 0x20, double quote, backslash, 0x7f, or 0xe2, the lead byte of U+2028/U+2029).
inline const char* find_escape_candidate(const char* p, const char* end) {
    return find_first(
        p, end,
#if defined(__SSE2__)
        [](__m128i v) {
            const __m128i a = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
            const __m128i b = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x7f)),
                                           _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xe2))));
            return _mm_or_si128(_mm_or_si128(a, b), below_0x20(v));
        },
#else
        nullptr,
#endif
        [](std::uint64_t x) {
            return swar_equal(x, '"') | swar_equal(x, '\\') | swar_below(x, 0x20) | swar_equal(x, 0x7f) |
                   swar_equal(x, 0xe2);
        },
        is_escape_candidate);
}

}  // namespace korvendil::json::scan
