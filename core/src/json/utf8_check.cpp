// parse_json_bytes: the UTF-8 check in front of the reader.
#include "json/json.hpp"
#include "json/scan.hpp"

namespace korvendil::json {
namespace {

// Offset of the first byte that does not belong to a well-formed UTF-8
// sequence (no overlong forms, no surrogates, nothing above U+10FFFF), or
// the size when every byte does.
std::size_t first_invalid_utf8(std::string_view bytes) {
    const char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    const char* p = begin;
    for (;;) {
        p = scan::find_non_ascii(p, end);
        if (p == end) return bytes.size();
        // Decode the run of non-ASCII characters here before scanning again.
        while (p != end && static_cast<unsigned char>(*p) >= 0x80) {
            const auto* u = reinterpret_cast<const unsigned char*>(p);
            const std::size_t left = static_cast<std::size_t>(end - p);
            const unsigned char b0 = u[0];
            auto cont = [&](std::size_t i) { return i < left && (u[i] & 0xc0) == 0x80; };
            std::size_t n;
            if (b0 >= 0xc2 && b0 <= 0xdf) {
                if (!cont(1)) return static_cast<std::size_t>(p - begin);
                n = 2;
            } else if (b0 >= 0xe0 && b0 <= 0xef) {
                if (!cont(1) || !cont(2)) return static_cast<std::size_t>(p - begin);
                if (b0 == 0xe0 && u[1] < 0xa0) return static_cast<std::size_t>(p - begin);   // overlong
                if (b0 == 0xed && u[1] >= 0xa0) return static_cast<std::size_t>(p - begin);  // surrogate
                n = 3;
            } else if (b0 >= 0xf0 && b0 <= 0xf4) {
                if (!cont(1) || !cont(2) || !cont(3)) return static_cast<std::size_t>(p - begin);
                if (b0 == 0xf0 && u[1] < 0x90) return static_cast<std::size_t>(p - begin);   // overlong
                if (b0 == 0xf4 && u[1] >= 0x90) return static_cast<std::size_t>(p - begin);  // above U+10FFFF
                n = 4;
            } else {
                return static_cast<std::size_t>(p - begin);
            }
            p += n;
        }
    }
}

}  // namespace

std::expected<JsonValue, JsonParseError> parse_json_bytes(std::string_view bytes) {
    const std::size_t bad = first_invalid_utf8(bytes);
    if (bad != bytes.size()) return std::unexpected(JsonParseError{"UTF-8 invalide", bad});
    return parse_json(bytes);
}

}  // namespace korvendil::json
