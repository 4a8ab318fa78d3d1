// The reader's entry that hands over the elements of one member of the root
// object as they are read (see parse_json_bytes_handing); the text is not
// checked as UTF-8 here.
#pragma once

#include <expected>
#include <string_view>

#include "json/json.hpp"

namespace korvendil::json::detail {

[[nodiscard]] std::expected<JsonValue, JsonParseError> parse_json_handing(std::string_view text, std::string_view key,
                                                                          const JsonElementSink& sink);

}  // namespace korvendil::json::detail
