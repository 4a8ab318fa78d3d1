#include "archive/zip/display_name.hpp"

#include <cstdint>

#include "archive/zip/zip_index.hpp"
#include "ids/unicode.hpp"

namespace korvendil::archive::zip {
namespace {

// Length of the well-formed sequence at `pos`, or 0. On 0, `bad` is the
// length of the maximal ill-formed subpart, replaced by one U+FFFD as
// Unicode recommends.
std::size_t sequence_length(std::string_view raw, std::size_t pos, std::size_t& bad) {
    const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(raw[i]); };
    const std::uint8_t lead = at(pos);
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        bad = 1;
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const bool in_range = pos + i < raw.size() &&
                              (i == 1 ? at(pos + i) >= low && at(pos + i) <= high
                                      : at(pos + i) >= 0x80 && at(pos + i) <= 0xBF);
        if (!in_range) {
            bad = i;
            return 0;
        }
    }
    return length;
}

bool shown_as_question_mark(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string display_entry_name(std::string_view raw) {
    std::string shown;
    std::size_t chars = 0;
    for (std::size_t pos = 0; pos < raw.size() && chars < kDisplayNameChars; ++chars) {
        std::size_t bad = 0;
        const std::size_t length = sequence_length(raw, pos, bad);
        if (length == 0 && static_cast<std::uint8_t>(raw[pos]) >= 0x80) {
            ids::append_utf8(shown, U'\uFFFD');
            pos += bad;
            continue;
        }
        std::size_t next = pos;
        const char32_t c = *ids::decode_utf8_at(raw, next);
        if (shown_as_question_mark(c)) {
            shown += '?';
        } else {
            shown.append(raw.substr(pos, next - pos));
        }
        pos = next;
    }
    return shown;
}

}  // namespace korvendil::archive::zip
