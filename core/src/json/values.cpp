// Building values, looking up members, and structural equality.
#include <algorithm>

#include "json/json.hpp"

namespace korvendil::json {

// Builds string and object values, looks members up by key, and compares, sorts or searches whole
// trees by recursion. The typed getters share one linear lookup and fold three cases into nullopt:
// not an object, key absent, member of another type. Pointers and views they return point into the
// tree, so they last only while that part of it stays unchanged.
JsonValue make_json_string(std::string_view text) { return JsonValue{JsonValue::String(text)}; }

JsonValue make_json_object(std::vector<std::pair<std::string, JsonValue>> pairs) {
    JsonValue::Object members;
    members.reserve(pairs.size());
    // The pairs are owned by this call, so keys and values are moved rather than copied. Order and
    // duplicate keys are kept, whereas the reader refuses duplicates.
    for (auto& [key, value] : pairs) members.push_back(JsonMember{std::move(key), std::move(value)});
    return JsonValue{std::move(members)};
}

const JsonValue* get_json_field(const JsonValue& value, std::string_view key) {
    const JsonValue::Object* members = value.as_object();
    if (members == nullptr) return nullptr;
    for (const JsonMember& member : *members) {
        // With duplicate keys, the first one in stored order wins.
        if (member.key == key) return &member.value;
    }
    return nullptr;
}

std::optional<std::string_view> get_json_str(const JsonValue& value, std::string_view key) {
    const JsonValue* field = get_json_field(value, key);
    if (field == nullptr) return std::nullopt;
    const JsonValue::String* text = field->as_string();
    if (text == nullptr) return std::nullopt;
    return std::string_view(*text);
}

std::optional<std::string> copy_json_str(const JsonValue& value, std::string_view key) {
    const auto text = get_json_str(value, key);
    if (!text) return std::nullopt;
    // The copy stays usable after the tree is gone, unlike the view from get_json_str.
    return std::string(*text);
}

std::optional<bool> get_json_bool(const JsonValue& value, std::string_view key) {
    const JsonValue* field = get_json_field(value, key);
    if (field == nullptr || field->as_bool() == nullptr) return std::nullopt;
    return *field->as_bool();
}

std::optional<std::uint64_t> get_json_uint(const JsonValue& value, std::string_view key) {
    const JsonValue* field = get_json_field(value, key);
    // No conversion is made: as the reader stores them, 3 is found here, but 3.0 is a Float and -3
    // an Int, and both give nullopt.
    if (field == nullptr || field->as_uint() == nullptr) return std::nullopt;
    return *field->as_uint();
}

bool json_values_equal(const JsonValue& a, const JsonValue& b) {
    // Numbers of different alternatives are unequal, so UInt 1 differs from Float 1.0. This test
    // also ensures that the accessors below yield non-null pointers for both sides.
    if (a.data.index() != b.data.index()) return false;
    switch (a.data.index()) {
        case 0: return true;
        case 1: return *a.as_bool() == *b.as_bool();
        case 2: return *a.as_uint() == *b.as_uint();
        case 3: return *a.as_int() == *b.as_int();
        case 4: return *a.as_float() == *b.as_float();
        case 5: return *a.as_string() == *b.as_string();
        case 6: {
            const auto& x = *a.as_array();
            const auto& y = *b.as_array();
            if (x.size() != y.size()) return false;
            for (std::size_t i = 0; i < x.size(); ++i) {
                if (!json_values_equal(x[i], y[i])) return false;
            }
            return true;
        }
        case 7: {
            const auto& x = *a.as_object();
            const auto& y = *b.as_object();
            if (x.size() != y.size()) return false;
            for (std::size_t i = 0; i < x.size(); ++i) {
                // Members are compared by position, so {"a":1,"b":2} and {"b":2,"a":1} differ
                // until sort_json_members has run on both.
                if (x[i].key != y[i].key || !json_values_equal(x[i].value, y[i].value)) return false;
            }
            return true;
        }
        case 8: return a.as_verbatim()->text == b.as_verbatim()->text;
        default: return true;  // both valueless
    }
}

void sort_json_members(JsonValue& value) {
    if (auto* items = value.as_array()) {
        for (auto& item : *items) sort_json_members(item);
    } else if (auto* members = value.as_object()) {
        // Stability matters for duplicate keys: they keep their relative order, so get_json_field
        // still finds the same one.
        std::stable_sort(members->begin(), members->end(),
                         [](const JsonMember& a, const JsonMember& b) { return a.key < b.key; });
        for (auto& member : *members) sort_json_members(member.value);
    }
}

bool json_holds_verbatim(const JsonValue& value) {
    if (value.as_verbatim()) return true;
    if (const auto* items = value.as_array())
        return std::any_of(items->begin(), items->end(), [](const JsonValue& item) { return json_holds_verbatim(item); });
    if (const auto* members = value.as_object())
        return std::any_of(members->begin(), members->end(),
                           [](const JsonMember& member) { return json_holds_verbatim(member.value); });
    return false;
}

}  // namespace korvendil::json
