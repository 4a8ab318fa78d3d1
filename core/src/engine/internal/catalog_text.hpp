// Localized texts of the catalogue, read from a document the reader may
// consume (its strings are moved out) or only look at (they are copied).
#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include "json/json.hpp"

namespace korvendil::engine::internal {

// {fr, en} from a value with a string "fr"; "en" is its string "en" or null.
// With a mutable value the two strings are moved out of it.
template <typename Value>
std::optional<json::JsonValue> localized_text_of(Value* value) {
    if (!value) return std::nullopt;
    auto* members = value->as_object();
    if (!members) return std::nullopt;
    decltype(&members->front().value) fr = nullptr;
    decltype(fr) en = nullptr;
    for (auto& m : *members) {
        if (!fr && m.key == "fr") fr = &m.value;
        if (!en && m.key == "en") en = &m.value;
    }
    if (!fr || !fr->as_string()) return std::nullopt;
    auto take = [](auto& v) -> json::JsonValue {
        if constexpr (std::is_const_v<Value>) return v;
        else return std::move(v);
    };
    json::JsonValue::Object text;
    text.reserve(2);
    text.push_back({"fr", take(*fr)});
    text.push_back({"en", en && en->as_string() ? take(*en) : json::json_null()});
    return json::JsonValue{std::move(text)};
}

}  // namespace korvendil::engine::internal
