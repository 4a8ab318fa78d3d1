// The service's chat answers turned into the page's replies. A refusal goes
// through unchanged; a 2xx body that is not UTF-8 JSON is the refusal server;
// a top value that is no object reads as if every member were absent.
#pragma once

#include "engine_community/service_request.hpp"
#include "json/json.hpp"

namespace korvendil::engine_live {

using engine_community::ServiceAnswer;

// {ok, messages, templates, profile, next_post_in, poll, free_text}; server
// unless the answer says `enabled`: true. `free_text` is always false.
json::JsonValue feed_reply(const ServiceAnswer& answer);
// {ok, profiles, chat, profile, limits}.
json::JsonValue me_reply(const ServiceAnswer& answer);
// {ok, profile}: the profile after it was created or renamed.
json::JsonValue profile_reply(const ServiceAnswer& answer);
// {ok, next_post_in} after a post.
json::JsonValue post_reply(const ServiceAnswer& answer);
// {ok, blocks}: the whole block list after a block, an unblock or a read.
json::JsonValue blocks_reply(const ServiceAnswer& answer);
// {ok} plus `members` for any 2xx answer, whose body is not read.
json::JsonValue accepted_reply(const ServiceAnswer& answer,
                               std::vector<std::pair<std::string, json::JsonValue>> members = {});

}  // namespace korvendil::engine_live
