#include "text/free_text.hpp"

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
