/*
 * Decides which characters are white space, trims them from both ends of a text, upper-cases
 * single characters and tests for normalization form C. Trimming walks inward with decode_utf8_at
 * and returns a view into the caller's bytes, so the result lives only as long as they do.
 * Upper-casing beyond ASCII and the NFC test rely on utf8proc.
 */
#include "text/unicode.hpp"

#include "text/utf8.hpp"

#include <cstdlib>
#include <memory>

#include <utf8proc.h>

namespace korvendil::text {

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        const auto c = decode_utf8_at(text, next);
        // Ill-formed bytes decode to none and end the loop, so begin stays on a character
        // boundary.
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
        // The decoded character must end exactly at end. For a space followed by a stray 0x80, the
        // step back lands on the space, which decodes one byte short of end, so trimming stops and
        // both bytes stay.
        if (!c || next != end || !is_unicode_white_space(*c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

char32_t to_upper(char32_t c) {
    if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 0x20 : c;
    return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c)));
}

bool is_nfc(std::string_view text) {
    if (!is_valid_utf8(text)) return false;
    bool ascii = true;
    for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return true;  // ASCII is always in NFC
    utf8proc_uint8_t* normalized = nullptr;
    // The length is passed explicitly, so a NUL inside the text does not cut the comparison short.
    const utf8proc_ssize_t length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                     static_cast<utf8proc_ssize_t>(text.size()), &normalized,
                     static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    // Takes ownership before the error test, so the malloc'ed buffer is freed on both returns
    // below.
    const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owner(normalized, &std::free);
    if (length < 0) return false;
    return std::string_view(reinterpret_cast<const char*>(normalized), static_cast<std::size_t>(length)) == text;
}

}  // namespace korvendil::text
