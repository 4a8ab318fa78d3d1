/*
 * Texts are either cleaned through `sanitize_text` or turned down. `read_clean_text` gives none
 * for every unusable value, while `read_text_field` keeps an optional member that was not given
 * apart from a bad one and names the key in its refusal. `email_has_forbidden_char` only inspects:
 * it neither cleans nor refuses, and the other two do not call it.
 */
#include "community/text_fields.hpp"

#include "text/free_text.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace korvendil::community {

std::optional<std::string> read_clean_text(const json::JsonValue* value, std::size_t max_chars, bool multi_line) {
    if (!value) return std::nullopt;
    const std::string* text = value->as_string();
    if (!text) return std::nullopt;
    return text::sanitize_text(*text, max_chars, multi_line);
}

std::expected<std::optional<std::string>, CommunityRefusal> read_text_field(
    const json::JsonValue& request, std::string_view key, std::size_t min_chars, std::size_t max_chars,
    bool multi_line, bool required) {
    const json::JsonValue* member = json::get_json_field(request, key);
    if (!member || member->is_null()) {
        if (required) return std::unexpected(invalid_field(key));
        return std::nullopt;
    }
    const std::string* raw = member->as_string();
    if (!raw) return std::unexpected(invalid_field(key));
    // Tested on the raw text, so an optional "   " counts as not given, while a required one goes
    // on to the cleaning.
    if (!required && text::trim_white_space(*raw).empty()) return std::nullopt;
    auto cleaned = text::sanitize_text(*raw, max_chars, multi_line);
    if (!cleaned || text::count_scalars(*cleaned) < min_chars) return std::unexpected(invalid_field(key));
    return cleaned;
}

bool email_has_forbidden_char(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto c = text::decode_utf8_at(text, pos);
        // The decoder has to advance `pos`, since nothing else in the loop does.
        if (!c) return true;
        if (*c < 0x20 || (*c >= 0x7F && *c <= 0x9F) || text::is_unicode_white_space(*c)) return true;
        switch (*c) {
            case U'"':
            case U'\'':
            case U',':
            case U';':
            case U'<':
            case U'>':
            case U'\\': return true;
            default: break;
        }
    }
    return false;
}

}  // namespace korvendil::community
