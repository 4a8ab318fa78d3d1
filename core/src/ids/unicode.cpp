/*
 * Decodes, checks and rewrites UTF-8, leaving normalisation and upper case beyond ASCII to
 * utf8proc. decode_utf8_at is the strict decoder behind validation and trimming, and is_nfc
 * validates through it before it normalises. append_lossy_utf8 has its own scanner, because it
 * must know how many bytes of a broken sequence to replace, which the strict decoder does not
 * tell.
 */
#include "ids/unicode.hpp"

#include <cstdlib>
#include <memory>

#include <utf8proc.h>

namespace korvendil::ids {

// `pos` must be below the size of `text`, since the lead byte is read unchecked. It moves only on
// success, so after a failure it still marks the offending sequence. For E2 82 AC the value grows
// from 0x2 to 0x82 to 0x20AC, and `pos` advances by 3.
std::optional<char32_t> decode_utf8_at(std::string_view text, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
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
    if (text.size() - pos < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (next & 0x3F);
    }
    // The minimum catches overlong forms: E0 80 80 decodes to 0, below 0x800. The other tests stop
    // F4 90 80 80, which gives 0x110000, and ED A0 80, which gives the surrogate 0xD800.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    pos += length;
    return value;
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        if (!decode_utf8_at(text, pos)) return false;
    }
    return true;
}

// Counts the bytes that are not continuation bytes, which equals the number of characters only
// when the text is valid UTF-8. C3 A9 counts as one.
std::size_t count_scalars(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

// Expects a Unicode scalar value, as nothing is checked here. 0xE9 takes the two-byte branch: 0xC0
// | 3 and 0x80 | 0x29 give C3 A9.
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

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Returns a view into the same bytes, so the original text must outlive it. Bytes that do not
// decode stop the trimming on their side and stay in the result.
std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        const auto c = decode_utf8_at(text, next);
        if (!c || !is_unicode_white_space(*c)) break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last character.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t next = start;
        const auto c = decode_utf8_at(text, next);
        // The character must reach exactly to `end`. With a space followed by a stray 80, the step
        // back lands on the space, which decodes to one byte and leaves the 80 uncovered, so
        // nothing is cut.
        if (!c || next != end || !is_unicode_white_space(*c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

char32_t to_upper(char32_t c) {
    if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 0x20 : c;
    // Maps one code point to one, so an upper-case form that needs several characters cannot come
    // out of it.
    return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c)));
}

bool is_nfc(std::string_view text) {
    if (!is_valid_utf8(text)) return false;
    bool ascii = true;
    for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return true;  // ASCII is always in NFC
    utf8proc_uint8_t* normalized = nullptr;
    const utf8proc_ssize_t length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                     static_cast<utf8proc_ssize_t>(text.size()), &normalized,
                     static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    // utf8proc_map allocates its result with malloc and leaves it to the caller; the owner frees
    // it on the error return as well.
    const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owner(normalized, &std::free);
    if (length < 0) return false;
    // Text is in NFC when composing it changes nothing. 65 CC 81 (e and a combining accent)
    // becomes C3 A9, so it is not.
    return std::string_view(reinterpret_cast<const char*>(normalized), static_cast<std::size_t>(length)) == text;
}

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool in_range(unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; }

}  // namespace

// Copies valid sequences unchanged and writes one U+FFFD for each broken one, together with the
// continuation bytes that still fitted. E2 82 41 gives one U+FFFD and "A"; E0 80 gives two, since
// 80 may not follow E0 and is then read again as a lead byte.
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
        // Narrowing this range does the work of a check on the decoded value: A0 after E0 and 90
        // after F0 shut out overlong forms, 9F after ED surrogates, and 8F after F4 values above
        // 0x10FFFF.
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
            bool ok = got == 0 ? in_range(c, lo, hi) : in_range(c, 0x80, 0xBF);
            if (!ok) break;
            ++j, ++got;
        }
        if (got == need) {
            out.append(bytes.substr(i, j - i));
        } else {
            out.append(kReplacement);
        }
        // The byte that broke a sequence is not consumed but examined afresh as a possible lead.
        // `j` is at least i + 1, so the loop always advances.
        i = j;
    }
}

}  // namespace korvendil::ids
