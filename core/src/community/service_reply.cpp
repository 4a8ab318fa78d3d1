/*
 * Builds the two reply shapes, told apart by "ok": true with the operation's own members beside
 * it, or false with an "error" object holding the refusal.
 */
#include "community/service_reply.hpp"

namespace korvendil::community {

json::JsonValue ok_reply(std::vector<std::pair<std::string, json::JsonValue>> members) {
    json::JsonValue::Object object;
    object.reserve(members.size() + 1);
    // Goes in first, and nothing here checks for duplicates, so `members` should not contain its
    // own "ok".
    object.push_back({"ok", json::json_bool(true)});
    for (auto& [name, value] : members) object.push_back({std::move(name), std::move(value)});
    return json::JsonValue{std::move(object)};
}

json::JsonValue failure_reply(const CommunityRefusal& refusal) {
    json::JsonValue::Object fields;
    // With no refused fields, "fields" is still written, as an empty object.
    fields.reserve(refusal.fields.size());
    for (const auto& field : refusal.fields) fields.push_back({field.name, json::make_json_string(field.message)});
    json::JsonValue error = json::make_json_object({
        {"code", json::make_json_string(reply_code_text(refusal.code))},
        {"message", json::make_json_string(refusal.message)},
        {"fields", json::JsonValue{std::move(fields)}},
    });
    return json::make_json_object({{"ok", json::json_bool(false)}, {"error", std::move(error)}});
}

}  // namespace korvendil::community
