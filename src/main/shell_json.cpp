#include "main/shell_json.hpp"

#include <algorithm>

namespace korvendil::main {

namespace {

void sort_members(json::JsonValue& value) {
    if (auto* items = value.as_array()) {
        for (auto& item : *items) sort_members(item);
    } else if (auto* members = value.as_object()) {
        std::stable_sort(members->begin(), members->end(),
                         [](const json::JsonMember& a, const json::JsonMember& b) { return a.key < b.key; });
        for (auto& member : *members) sort_members(member.value);
    }
}

}  // namespace

json::JsonValue to_shell_json(const json::JsonValue& value) {
    auto read_back = json::parse_json(json::to_json_text(value));
    if (!read_back) return json::json_null();
    sort_members(*read_back);
    return std::move(*read_back);
}

}  // namespace korvendil::main
