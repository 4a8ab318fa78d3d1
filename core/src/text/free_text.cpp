#include "text/free_text.hpp"

#include <algorithm>

#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace korvendil::text {
namespace {

// Printable: from U+0020 on, outside DEL and the C1 controls.
bool is_printable(char32_t c) { return c >= 0x20 && (c < 0x7F || c >= 0xA0); }

// Marks that change the display direction or are invisible, and so can make a
// text look other than it reads.
bool is_direction_or_format_mark(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// Whether the valid UTF-8 `text` has at most `max_chars` characters, all
// printable or among the allowed controls.
bool fits(std::string_view text, std::size_t max_chars, bool allow_tab_lf, bool allow_cr) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = *decode_utf8_at(text, pos);
        if (++count > max_chars) return false;
        const bool allowed_control = (allow_tab_lf && (c == '\t' || c == '\n')) || (allow_cr && c == '\r');
        if (!is_printable(c) && !allowed_control) return false;
    }
    return true;
}

// True when `sanitize_text` would give the text back unchanged, as seen from
// its bytes alone: not empty, no blank at either end, no control (tab, LF and
// CR included) and no character whose UTF-8 lead byte is one of those of the
// ranges that hold the C1 controls, the non-ASCII blanks and the marks
// (C2: U+0080-U+00BF, D8: U+0600-U+063F, E1: U+1000-U+1FFF, E2:
// U+2000-U+2FFF, E3: U+3000-U+3FFF, EF: U+F000-U+FFFF). Most texts pass, and
// are then copied once rather than rebuilt. The text must be valid UTF-8.
bool is_plainly_clean(std::string_view text) {
    if (text.empty() || text.front() == ' ' || text.back() == ' ') return false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || byte == 0xC2 || byte == 0xD8 || (byte >= 0xE1 && byte <= 0xE3) ||
            byte == 0xEF)
            return false;
    }
    return true;
}

}  // namespace

std::string normalize_newlines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // the LF follows
        out.push_back(text[i]);
    }
    return out;
}

std::optional<std::string> validate_text(std::string_view text, std::size_t max_chars, bool multi_line) {
    if (!is_valid_utf8(text)) return std::nullopt;
    const std::string_view trimmed = trim_white_space(text);
    if (trimmed.empty() || !fits(trimmed, max_chars, multi_line, multi_line)) return std::nullopt;
    return normalize_newlines(trimmed);
}

std::optional<std::string> sanitize_text(std::string_view text, std::size_t max_chars, bool multi_line) {
    if (!is_valid_utf8(text)) return std::nullopt;
    if (is_plainly_clean(text)) {
        // Every character printable: only the count is left to check.
        const auto chars = std::count_if(text.begin(), text.end(),
                                         [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
        if (static_cast<std::size_t>(chars) > max_chars) return std::nullopt;
        return std::string(text);
    }
    const std::string joined = normalize_newlines(text);
    const std::string_view trimmed = trim_white_space(joined);
    std::string unmarked;
    unmarked.reserve(trimmed.size());
    for (std::size_t pos = 0; pos < trimmed.size();) {
        const std::size_t start = pos;
        const char32_t c = *decode_utf8_at(trimmed, pos);
        if (!is_direction_or_format_mark(c)) unmarked.append(trimmed, start, pos - start);
    }
    const std::string_view cleaned = trim_white_space(unmarked);
    if (cleaned.empty() || !fits(cleaned, max_chars, multi_line, /*allow_cr=*/false)) return std::nullopt;
    return std::string(cleaned);
}

}  // namespace korvendil::text
