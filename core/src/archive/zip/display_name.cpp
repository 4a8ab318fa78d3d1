/*
 * Builds the text shown for a raw entry name by first repairing the UTF-8 of the whole name, then
 * copying it one code point at a time with a question mark in place of the unwanted ones.
 */
#include "archive/zip/display_name.hpp"

#include "archive/zip/zip_index.hpp"
#include "text/utf8.hpp"

namespace korvendil::archive::zip {
namespace {

bool shown_as_question_mark(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string display_entry_name(std::string_view raw) {
    std::string text;
    text::append_lossy_utf8(text, raw);
    std::string shown;
    std::size_t chars = 0;
    for (std::size_t pos = 0; pos < text.size() && chars < kDisplayNameChars; ++chars) {
        std::size_t next = pos;
        // Needs no check for failure, since append_lossy_utf8 has left only valid UTF-8 here.
        const char32_t c = *text::decode_utf8_at(text, next);
        if (shown_as_question_mark(c)) {
            shown += '?';
        } else {
            shown.append(text.substr(pos, next - pos));
        }
        pos = next;
    }
    return shown;
}

}  // namespace korvendil::archive::zip
