/*
 * A value without written parts makes one round trip through text; one that holds some is rebuilt
 * level by level, so that those parts are not parsed again.
 */
#include "main/shell_json.hpp"

#include <algorithm>

namespace korvendil::main {

json::JsonValue to_shell_json(const json::JsonValue& value) {
    if (value.as_verbatim()) return value;
    if (json::json_holds_verbatim(value)) {
        // The written parts are shared as they are; the rest is read back around them.
        if (const auto* items = value.as_array()) {
            json::JsonValue::Array copy;
            copy.reserve(items->size());
            for (const auto& item : *items) copy.push_back(to_shell_json(item));
            return json::json_array(std::move(copy));
        }
        json::JsonValue::Object copy;
        copy.reserve(value.as_object()->size());
        for (const auto& member : *value.as_object()) copy.push_back({member.key, to_shell_json(member.value)});
        std::stable_sort(copy.begin(), copy.end(),
                         [](const json::JsonMember& a, const json::JsonMember& b) { return a.key < b.key; });
        return json::JsonValue{std::move(copy)};
    }
    auto read_back = json::parse_json(json::to_json_text(value));
    // During a rebuild only the unreadable member or element becomes null, not the whole value
    // around it.
    if (!read_back) return json::json_null();
    json::sort_json_members(*read_back);
    return std::move(*read_back);
}

}  // namespace korvendil::main
