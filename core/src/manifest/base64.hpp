// Strict standard Base64 (RFC 4648 alphabet, '=' padding): every byte string
// has exactly one accepted text, so a signature or key cannot be re-spelled.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvendil::manifest {

// The decoded bytes, or none when the text is not strict Base64: empty, a
// length not a multiple of 4, a character outside the alphabet (blanks, line
// breaks, '-', '_'), '=' anywhere but the last one or two places of the last
// group, or non-zero bits left over in the last data character. No reason is
// given; each caller words its own error.
std::optional<std::string> decode_base64(std::string_view text);

// The one text that `decode_base64` accepts for the bytes (empty for none).
std::string encode_base64(std::string_view bytes);

}  // namespace korvendil::manifest
