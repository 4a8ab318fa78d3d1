// parse_json_bytes and parse_json_bytes_handing: the UTF-8 check in front of the reader.
#include "json/json.hpp"
#include "json/internal/handing.hpp"
#include "text/utf8.hpp"

namespace korvendil::json {

// Both entry points scan the whole input for malformed UTF-8 before any JSON is read, so an
// encoding fault is reported even when a syntax error comes earlier in the text.
std::expected<JsonValue, JsonParseError> parse_json_bytes(std::string_view bytes) {
    const std::size_t bad = text::first_invalid_utf8(bytes);
    if (bad != bytes.size()) return std::unexpected(JsonParseError{"UTF-8 invalide", bad});
    return parse_json(bytes);
}

std::expected<JsonValue, JsonParseError> parse_json_bytes_handing(std::string_view bytes, std::string_view key,
                                                                  const JsonElementSink& sink) {
    // A bad byte anywhere returns here, before the sink has received a single element.
    const std::size_t bad = text::first_invalid_utf8(bytes);
    if (bad != bytes.size()) return std::unexpected(JsonParseError{"UTF-8 invalide", bad});
    return detail::parse_json_handing(bytes, key, sink);
}

}  // namespace korvendil::json
