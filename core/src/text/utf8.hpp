// UTF-8 as the whole core reads and writes it: decoding one scalar value,
// validating a text (one fast validator for every caller), counting, encoding
// and the lossy form that replaces ill-formed bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvendil::text {

// Decodes the scalar value at `pos` and moves `pos` past it; none (with `pos`
// unchanged) when the bytes there are not well-formed UTF-8 (overlong forms,
// surrogates and values above U+10FFFF included). `pos` must be < text.size().
std::optional<char32_t> decode_utf8_at(std::string_view text, std::size_t& pos);

// The offset of the first byte that does not belong to a well-formed UTF-8
// sequence, or the size when every byte does. ASCII runs are skipped 16 bytes
// at a time.
std::size_t first_invalid_utf8(std::string_view bytes);

// Whether the whole text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// The number of scalar values of a text known to be valid UTF-8.
std::size_t count_scalars(std::string_view text);

// Appends the UTF-8 form of a scalar value.
void append_utf8(std::string& out, char32_t c);

// Appends `bytes` as UTF-8, replacing each maximal ill-formed subpart by one
// U+FFFD (the replacement practice of the Unicode standard).
void append_lossy_utf8(std::string& out, std::string_view bytes);

}  // namespace korvendil::text
