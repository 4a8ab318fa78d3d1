// The checks that community and chat operations run on request members
// before anything is sent, and the reading of texts that the service sends.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "community/refusal.hpp"
#include "json/json.hpp"

namespace korvendil::community {

// The value cleaned by `sanitize_text` when it is a string that it accepts;
// none when the value is absent (null pointer), not a string, or refused.
std::optional<std::string> read_clean_text(const json::JsonValue* value, std::size_t max_chars, bool multi_line);

// One text member of a request object. Absent or null: none, or
// `invalid_field(key)` when required. Not a string: `invalid_field(key)`.
// Blank and optional: none. Otherwise the text cleaned by `sanitize_text`,
// which must accept it and leave at least `min_chars` characters (scalar
// values, not bytes), else `invalid_field(key)`.
std::expected<std::optional<std::string>, CommunityRefusal> read_text_field(
    const json::JsonValue& request, std::string_view key, std::size_t min_chars, std::size_t max_chars,
    bool multi_line, bool required);

// True when the text holds a White_Space character, a control character
// (below U+0020, U+007F to U+009F), or one of " ' , ; < > and backslash.
// Bytes that are not UTF-8 count as forbidden.
bool email_has_forbidden_char(std::string_view text);

}  // namespace korvendil::community
