// The statistics files' small JSON idiom: optional numbers and texts written as
// null when absent. Members are read with json::get_json_uint and
// get_json_bool, leniently: another type counts as absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/json.hpp"

namespace korvendil::telemetry {

inline json::JsonValue uint_or_null(const std::optional<std::uint64_t>& v) {
    return v ? json::json_uint(*v) : json::json_null();
}

inline json::JsonValue text_or_null(const std::optional<std::string>& v) {
    return v ? json::make_json_string(*v) : json::json_null();
}

}  // namespace korvendil::telemetry
