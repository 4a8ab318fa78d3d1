// The few Unicode facts the text rules and the archive name rules need:
// UTF-8 decoding, the White_Space set, upper-casing and the NFC test.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvendil::ids {

// Decodes the scalar value at `pos` and moves `pos` past it; none (with `pos`
// unchanged) when the bytes there are not well-formed UTF-8 (overlong forms,
// surrogates and values above U+10FFFF included). `pos` must be < text.size().
std::optional<char32_t> decode_utf8_at(std::string_view text, std::size_t& pos);

// Whether the whole text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// The number of scalar values of a text known to be valid UTF-8.
std::size_t count_scalars(std::string_view text);

// Appends the UTF-8 form of a scalar value.
void append_utf8(std::string& out, char32_t c);

// Appends `bytes` as UTF-8, replacing each maximal ill-formed subpart by one
// U+FFFD (the replacement practice of the Unicode standard).
void append_lossy_utf8(std::string& out, std::string_view bytes);

// The Unicode White_Space set: U+0009-U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000-U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_unicode_white_space(char32_t c);

// The text without leading and trailing White_Space characters. Bytes that
// are not valid UTF-8 are not white space and stop the trimming.
std::string_view trim_white_space(std::string_view text);

// The simple Unicode upper-case mapping of one scalar value.
char32_t to_upper(char32_t c);

// Whether a valid UTF-8 text is in Unicode Normalization Form C (false for
// invalid UTF-8).
bool is_nfc(std::string_view text);

}  // namespace korvendil::ids
