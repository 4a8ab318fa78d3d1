// Reads arbitrary bytes; whatever is accepted must be written and read back to
// an equal value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/json.hpp"

using korvendil::json::JsonValue;

namespace {

// json_values_equal, except for what the writer cannot keep: an integral
// float of 1e15 or more comes back as an integer of the same value when one
// fits, and a non-negative Int as a UInt. (Text never yields a non-finite float.)
bool same_after_round_trip(const JsonValue& first, const JsonValue& second) {
    if (const auto* x = first.as_float()) {
        if (const auto* u = second.as_uint()) return std::fabs(*x) >= 1e15 && static_cast<double>(*u) == *x;
        if (const auto* i = second.as_int()) return std::fabs(*x) >= 1e15 && static_cast<double>(*i) == *x;
    }
    if (const auto* n = first.as_int(); n && *n >= 0) {
        return second.as_uint() && *second.as_uint() == static_cast<std::uint64_t>(*n);
    }
    if (const auto* items = first.as_array()) {
        const auto* other = second.as_array();
        if (!other || other->size() != items->size()) return false;
        for (std::size_t i = 0; i < items->size(); ++i) {
            if (!same_after_round_trip((*items)[i], (*other)[i])) return false;
        }
        return true;
    }
    if (const auto* members = first.as_object()) {
        const auto* other = second.as_object();
        if (!other || other->size() != members->size()) return false;
        for (std::size_t i = 0; i < members->size(); ++i) {
            if ((*members)[i].key != (*other)[i].key) return false;
            if (!same_after_round_trip((*members)[i].value, (*other)[i].value)) return false;
        }
        return true;
    }
    return korvendil::json::json_values_equal(first, second);
}

[[noreturn]] void fault(const char* what, const std::string& text) {
    std::fprintf(stderr, "%s\n%s\n", what, text.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto first = korvendil::json::parse_json_bytes(bytes);
    if (!first) {
        if (first.error().offset > size) fault("offset past the end", std::string(bytes));
        return 0;
    }
    for (bool pretty : {false, true}) {
        std::string text;
        korvendil::json::serialize_json(*first, text, pretty, 0);
        const auto second = korvendil::json::parse_json_bytes(text);
        if (!second) fault("written text refused", text);
        if (!same_after_round_trip(*first, *second)) fault("round trip changed the value", text);
        // The second reading is already in the writer's own forms: it must come back exactly.
        std::string again;
        korvendil::json::serialize_json(*second, again, pretty, 0);
        if (again != text) fault("written text not stable", text);
    }
    return 0;
}
