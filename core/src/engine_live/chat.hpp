// The chat: messages composed by the service from its own templates, with
// reports, blocks and the player's chat profile. Each operation checks its
// arguments, sends one POST through `chat_request` and answers a reply for
// the page; every refusal, local or from the service, is a failed reply.
// The chat keeps no state and sends no event; only the community key lasts,
// created by the first post, report, block or pseudonym.
#pragma once

#include <optional>
#include <string_view>

#include "engine/engine.hpp"
#include "json/json.hpp"

namespace korvendil::engine_live {

// Recent messages, the templates the player may post, the profile, the wait
// before the next post and the polling interval. Creates no key.
json::JsonValue chat_feed(engine::Engine& engine);
// Posts a template, naming a game when given; answers the wait before the next post.
json::JsonValue chat_post(engine::Engine& engine, std::string_view template_code,
                          std::optional<std::string_view> game_id);
// Reports a message for one of the five reasons.
json::JsonValue chat_report(engine::Engine& engine, std::string_view message_id, std::string_view reason);
// Blocks a message's author; answers the whole block list.
json::JsonValue chat_block(engine::Engine& engine, std::string_view message_id);
// The block list. Creates no key.
json::JsonValue chat_blocks(engine::Engine& engine);
// Removes a block; answers the block list. Creates no key.
json::JsonValue chat_unblock(engine::Engine& engine, std::string_view block_id);
// The profile, whether profiles and the chat are offered, and the pseudonym
// limits. Creates no key.
json::JsonValue chat_me(engine::Engine& engine);
// Creates or renames the profile: 3 to 20 characters on one line, cleaned.
json::JsonValue chat_set_pseudonym(engine::Engine& engine, std::string_view pseudonym);
// Deletes the profile; answers profile null. Creates no key.
json::JsonValue chat_delete_profile(engine::Engine& engine);

}  // namespace korvendil::engine_live
