// The statistics files' small JSON idioms: optional numbers and texts written
// as null when absent, and members read leniently (another type counts as absent).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.hpp"

namespace korvendil::telemetry {

inline json::JsonValue uint_or_null(const std::optional<std::uint64_t>& v) {
    return v ? json::json_uint(*v) : json::json_null();
}

inline json::JsonValue text_or_null(const std::optional<std::string>& v) {
    return v ? json::make_json_string(*v) : json::json_null();
}

inline std::optional<std::uint64_t> uint_member(const json::JsonValue& object, std::string_view key) {
    const json::JsonValue* v = json::get_json_field(object, key);
    if (v && v->as_uint()) return *v->as_uint();
    return std::nullopt;
}

// False when missing or not a boolean.
inline bool bool_member(const json::JsonValue& object, std::string_view key) {
    const json::JsonValue* v = json::get_json_field(object, key);
    return v && v->as_bool() && *v->as_bool();
}

}  // namespace korvendil::telemetry
