// The few Unicode facts the text rules and the archive name rules need: the
// White_Space set, upper-casing and the NFC test. UTF-8 itself is text/utf8.hpp.
#pragma once

#include <cstddef>
#include <string_view>

namespace korvendil::text {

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

}  // namespace korvendil::text
