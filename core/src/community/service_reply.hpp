// The two shapes of a community or chat reply for the page: {ok: true, …the
// operation's members} or {ok: false, error: {code, message, fields}}.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "community/refusal.hpp"
#include "json/json.hpp"

namespace korvendil::community {

// An object whose first member is "ok": true, then `members` in their order.
json::JsonValue ok_reply(std::vector<std::pair<std::string, json::JsonValue>> members);

// {"ok": false, "error": {"code", "message", "fields"}}; "fields" holds one
// member per refusal pair, in the refusal's order.
json::JsonValue failure_reply(const CommunityRefusal& refusal);

}  // namespace korvendil::community
