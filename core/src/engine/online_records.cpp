/*
 * Supplies the default presence value and turns a presence value into the page's JSON, where
 * absent counters are written as null.
 */
#include "engine/online_records.hpp"

namespace korvendil::engine {

// The values come from the member defaults in the record itself.
PresenceValue unavailable_presence() { return PresenceValue{}; }

json::JsonValue presence_value_json(const PresenceValue& value) {
    return json::make_json_object({
        {"available", json::json_bool(value.available)},
        {"presence", json::json_bool(value.presence)},
        {"counters", value.counters ? *value.counters : json::json_null()},
        {"chat", json::json_bool(value.chat)},
        {"profiles", json::json_bool(value.profiles)},
        {"interval", json::json_uint(value.interval)},
    });
}

}  // namespace korvendil::engine
