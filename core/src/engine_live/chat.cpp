/*
 * Runs each chat operation along one straight path: check the arguments if there are any, build a
 * path and a JSON body, send both with `chat_request`, and hand the answer to the matching reader
 * in chat_replies. A failed check returns before the request, so a malformed argument cannot cause
 * a key to be created. Calls differ mainly in two arguments: whether a missing key may be created,
 * and how much of the answer is read. Nothing is kept between calls, so they need no order among
 * themselves.
 */
#include "engine_live/chat.hpp"

#include <string>
#include <utility>
#include <vector>

#include "community/refusal.hpp"
#include "community/service_reply.hpp"
#include "engine_community/service_request.hpp"
#include "engine_live/chat_records.hpp"
#include "engine_live/chat_replies.hpp"
#include "ids/validators.hpp"
#include "text/free_text.hpp"
#include "text/utf8.hpp"

namespace korvendil::engine_live {

namespace {

using community::ReplyCode;
using engine_community::chat_request;
using json::JsonValue;

// For answers that carry a list: the feed, and the block list that a block or unblock also
// returns.
constexpr std::uint64_t kListLimit = 262144;
constexpr std::uint64_t kActionLimit = 65536;
constexpr std::string_view kEmptyBody = "{}";
constexpr std::size_t kMinPseudonymChars = 3;
constexpr std::size_t kMaxPseudonymChars = 20;

// The local refusal of a malformed argument: nothing is sent.
JsonValue invalid_argument() { return community::failure_reply(community::refusal_of(ReplyCode::invalid)); }

// A body of `members`, with "test": true last in test mode.
std::string body_of(const engine::Engine& engine, std::vector<std::pair<std::string, JsonValue>> members) {
    // Appended after the caller's members, so outside test mode the body has no "test" member at
    // all, rather than a false one.
    if (engine.test_mode) members.emplace_back("test", json::json_bool(true));
    return json::to_json_text(json::make_json_object(std::move(members)));
}

// "/api/v1/chat/messages/<id>/<action>" or "/api/v1/chat/blocks/<id>/remove";
// the id is checked to be lower-case hexadecimal first.
std::string id_path(std::string_view collection, std::string_view id, std::string_view action) {
    // The id is joined in without any escaping, so callers must have passed it through
    // `is_hex32_id`; a '/' or '?' in it would change the path.
    std::string path = "/api/v1/chat/";
    path += collection;
    path += '/';
    path += id;
    path += '/';
    path += action;
    return path;
}

}  // namespace

JsonValue chat_feed(engine::Engine& engine) {
    return feed_reply(chat_request(engine, "/api/v1/chat/feed", kEmptyBody, false, kListLimit));
}

JsonValue chat_post(engine::Engine& engine, std::string_view template_code, std::optional<std::string_view> game_id) {
    // Checks the form only: a well-formed code that the service does not know is still sent, and
    // the service decides.
    if (!is_template_code(template_code)) return invalid_argument();
    if (game_id && !ids::is_valid_id(*game_id)) return invalid_argument();
    std::vector<std::pair<std::string, JsonValue>> members{{"template", json::make_json_string(template_code)}};
    // Without a game the member is left out of the body, not sent as null.
    if (game_id) members.emplace_back("game_id", json::make_json_string(*game_id));
    return post_reply(chat_request(engine, "/api/v1/chat/messages", body_of(engine, std::move(members)), true,
                                   kActionLimit));
}

JsonValue chat_report(engine::Engine& engine, std::string_view message_id, std::string_view reason) {
    if (!is_hex32_id(message_id) || !is_chat_report_reason(reason)) return invalid_argument();
    std::string body = json::to_json_text(json::make_json_object({{"reason", json::make_json_string(reason)}}));
    return accepted_reply(chat_request(engine, id_path("messages", message_id, "report"), body, true, kActionLimit));
}

JsonValue chat_block(engine::Engine& engine, std::string_view message_id) {
    if (!is_hex32_id(message_id)) return invalid_argument();
    // The body is empty because the path already names the message; the larger limit is needed as
    // the answer is the whole block list.
    return blocks_reply(chat_request(engine, id_path("messages", message_id, "block"), kEmptyBody, true, kListLimit));
}

JsonValue chat_blocks(engine::Engine& engine) {
    return blocks_reply(chat_request(engine, "/api/v1/chat/blocks", kEmptyBody, false, kListLimit));
}

JsonValue chat_unblock(engine::Engine& engine, std::string_view block_id) {
    if (!is_hex32_id(block_id)) return invalid_argument();
    return blocks_reply(chat_request(engine, id_path("blocks", block_id, "remove"), kEmptyBody, false, kListLimit));
}

JsonValue chat_me(engine::Engine& engine) {
    return me_reply(chat_request(engine, "/api/v1/chat/me", kEmptyBody, false, kActionLimit));
}

JsonValue chat_set_pseudonym(engine::Engine& engine, std::string_view pseudonym) {
    auto cleaned = text::sanitize_text(pseudonym, kMaxPseudonymChars, false);
    // The minimum is counted on the cleaned text and in characters, not bytes: "éa" takes three
    // bytes but counts as two, so it is refused.
    if (!cleaned || text::count_scalars(*cleaned) < kMinPseudonymChars)
        return community::failure_reply(community::invalid_field("pseudonym"));
    std::string body = body_of(engine, {{"pseudonym", json::make_json_string(*cleaned)}});
    return profile_reply(chat_request(engine, "/api/v1/chat/profile", body, true, kActionLimit));
}

JsonValue chat_delete_profile(engine::Engine& engine) {
    // The body of the answer is not read, so the null profile is supplied here; it appears only
    // when the service accepted the deletion.
    return accepted_reply(chat_request(engine, "/api/v1/chat/profile/delete", kEmptyBody, false, kActionLimit),
                          {{"profile", json::json_null()}});
}

}  // namespace korvendil::engine_live
