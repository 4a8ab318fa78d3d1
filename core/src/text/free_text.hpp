// Cleaning of free texts that people write or that the service sends (news,
// reviews, reports, nicknames, profile fields, catalogue texts). Lengths count
// Unicode scalar values; trimming removes the Unicode White_Space characters.
// Text that is not valid UTF-8 is refused.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvendil::text {

// A copy with every CR LF pair replaced by LF; a lone CR stays.
std::string normalize_newlines(std::string_view text);

// The trimmed text with CR LF pairs made LF, or none when it is empty, longer
// than `max_chars` characters, or holds a non-printable character (below
// U+0020, or U+007F to U+009F); tab, LF and CR are allowed when `multi_line`.
// Used for the texts of news items.
std::optional<std::string> validate_text(std::string_view text, std::size_t max_chars, bool multi_line);

// CR LF pairs made LF, trimmed, with the invisible direction and format marks
// (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069, U+FEFF) removed and
// trimmed again; none when that is empty, longer than `max_chars` characters,
// or holds a non-printable character (tab and LF allowed when `multi_line`, a
// lone CR never). Used for texts that people write and the catalogue's texts.
std::optional<std::string> sanitize_text(std::string_view text, std::size_t max_chars, bool multi_line);

}  // namespace korvendil::text
