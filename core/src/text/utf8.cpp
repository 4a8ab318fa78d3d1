/*
 * Decodes, validates, counts and encodes UTF-8. Three routines apply the same well-formedness
 * rules in different ways: decode_utf8_at computes the value and then checks its range, while
 * first_invalid_utf8 and append_lossy_utf8 judge the lead byte and the range of the second byte. A
 * change to what is accepted must be made in all three, because callers validate with one and then
 * decode with another.
 */
#include "text/utf8.hpp"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvendil::text {

std::optional<char32_t> decode_utf8_at(std::string_view text, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    // The smallest value each length may carry is kept next to the length, so that overlong forms
    // show up after decoding: E0 80 80 yields 0, below the minimum of 0x800.
    std::size_t length;
    char32_t value;
    char32_t minimum;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;  // a continuation byte, an overlong lead (C0, C1) or F5-FF
    }
    // Checked before any continuation byte is read. Subtracting from the size avoids the overflow
    // that pos + length could have.
    if (text.size() - pos < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        // Each continuation byte adds six bits: C3 A9 starts with 0x03 and gives (0x03 << 6) |
        // 0x29 = 0xE9.
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    // Reached only on success, which is what leaves pos unchanged for every none above.
    pos += length;
    return value;
}

namespace {

// The first byte of [p, end) at or above 0x80, or end: 16 bytes per step with
// SSE2, then 8 in a 64-bit word, then one by one.
const char* find_non_ascii(const char* p, const char* end) {
#if defined(__SSE2__)
    for (; end - p >= 16; p += 16) {
        const int mask = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        // Bit i of the mask is the top bit of byte i, so the count of trailing zeros is the index
        // of the first non-ASCII byte. The test for zero must come first, as __builtin_ctz is
        // undefined for 0.
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
#endif
    for (; end - p >= 8; p += 8) {
        std::uint64_t word;
        // Copying with memcpy allows p to have any alignment.
        std::memcpy(&word, p, 8);
        const std::uint64_t high = word & 0x8080808080808080ULL;
        // Byte k in memory has its flag at bit 8k + 7 in little-endian order, so a first hit at
        // bit 31 gives 31 / 8 = 3.
        if (high != 0) return p + __builtin_ctzll(high) / 8;
    }
    while (p != end && static_cast<unsigned char>(*p) < 0x80) ++p;
    return p;
}

}  // namespace

std::size_t first_invalid_utf8(std::string_view bytes) {
    const char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    const char* p = begin;
    for (;;) {
        p = find_non_ascii(p, end);
        if (p == end) return bytes.size();
        // Decode the run of non-ASCII characters here before scanning again.
        while (p != end && static_cast<unsigned char>(*p) >= 0x80) {
            const auto* u = reinterpret_cast<const unsigned char*>(p);
            const std::size_t left = static_cast<std::size_t>(end - p);
            const unsigned char b0 = u[0];
            // The bound is tested before the byte is read, so a sequence cut off by the end counts
            // as invalid. The later reads of u[1] are in bounds because cont(1) has already
            // passed.
            auto cont = [&](std::size_t i) { return i < left && (u[i] & 0xc0) == 0x80; };
            std::size_t n;
            if (b0 >= 0xc2 && b0 <= 0xdf) {
                // The offset returned is that of the lead byte, not of the byte that breaks the
                // sequence: for 'a' E2 82 it is 1.
                if (!cont(1)) return static_cast<std::size_t>(p - begin);
                n = 2;
            } else if (b0 >= 0xe0 && b0 <= 0xef) {
                if (!cont(1) || !cont(2)) return static_cast<std::size_t>(p - begin);
                if (b0 == 0xe0 && u[1] < 0xa0) return static_cast<std::size_t>(p - begin);   // overlong
                if (b0 == 0xed && u[1] >= 0xa0) return static_cast<std::size_t>(p - begin);  // surrogate
                n = 3;
            } else if (b0 >= 0xf0 && b0 <= 0xf4) {
                if (!cont(1) || !cont(2) || !cont(3)) return static_cast<std::size_t>(p - begin);
                if (b0 == 0xf0 && u[1] < 0x90) return static_cast<std::size_t>(p - begin);   // overlong
                if (b0 == 0xf4 && u[1] >= 0x90) return static_cast<std::size_t>(p - begin);  // above U+10FFFF
                n = 4;
            } else {
                return static_cast<std::size_t>(p - begin);
            }
            p += n;
        }
    }
}

bool is_valid_utf8(std::string_view text) { return first_invalid_utf8(text) == text.size(); }

std::size_t count_scalars(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        // Continuation bytes are skipped, so each character counts once through its first byte: C3
        // A9 adds one.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

// Expects a scalar value and does no range check of its own. For example U+20AC takes the
// three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool in_range(unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; }

}  // namespace

void append_lossy_utf8(std::string& out, std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        std::size_t need = 0;
        // Narrowing this range for E0, ED, F0 and F4 rules out overlong forms, surrogates and
        // values above U+10FFFF at the second byte. ED A0 80 therefore fails at A0, and its three
        // bytes give three replacements.
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the first continuation byte
        if (in_range(b, 0xC2, 0xDF)) {
            need = 1;
        } else if (b == 0xE0) {
            need = 2, lo = 0xA0;
        } else if (in_range(b, 0xE1, 0xEC) || b == 0xEE || b == 0xEF) {
            need = 2;
        } else if (b == 0xED) {
            need = 2, hi = 0x9F;
        } else if (b == 0xF0) {
            need = 3, lo = 0x90;
        } else if (in_range(b, 0xF1, 0xF3)) {
            need = 3;
        } else if (b == 0xF4) {
            need = 3, hi = 0x8F;
        } else {
            out.append(kReplacement);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        std::size_t got = 0;
        while (got < need && j < n) {
            auto c = static_cast<unsigned char>(bytes[j]);
            // Only the first continuation byte has a narrowed range; the later ones may be any
            // from 80 to BF.
            bool ok = got == 0 ? in_range(c, lo, hi) : in_range(c, 0x80, 0xBF);
            if (!ok) break;
            ++j, ++got;
        }
        if (got == need) {
            out.append(bytes.substr(i, j - i));
        } else {
            out.append(kReplacement);
        }
        // Resumes at the byte that broke the sequence, so it is not swallowed: F0 9F 92 41 gives
        // one U+FFFD and then 'A'. Since j is at least i + 1, the loop always advances.
        i = j;
    }
}

}  // namespace korvendil::text
