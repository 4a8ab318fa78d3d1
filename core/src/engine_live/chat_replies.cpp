/*
 * Maps what `chat_request` returned to the reply the page receives. The readers that need the body
 * go through `read_reply`, which settles refusals and unreadable JSON once, so each builder deals
 * only with a parsed value. The builders pick members by name and leave their checking to
 * chat_records, where unusable parts become defaults or are skipped. `accepted_reply` stands apart
 * because success alone is its answer.
 */
#include "engine_live/chat_replies.hpp"

#include <utility>

#include "community/refusal.hpp"
#include "community/service_reply.hpp"
#include "engine_live/chat_records.hpp"

namespace korvendil::engine_live {

namespace {

using community::ReplyCode;
using json::JsonValue;
using Members = std::vector<std::pair<std::string, JsonValue>>;

JsonValue server_failure() { return community::failure_reply(community::refusal_of(ReplyCode::server)); }

// The reply of a readable answer, `build` given its top value.
template <typename Build>
JsonValue read_reply(const ServiceAnswer& answer, Build build) {
    // The refusal must be handled first, since `*answer` holds a body only on success.
    if (!answer) return community::failure_reply(answer.error());
    auto body = json::parse_json_bytes(*answer);
    if (!body) return server_failure();
    return build(*body);
}

}  // namespace

JsonValue feed_reply(const ServiceAnswer& answer) {
    return read_reply(answer, [](const JsonValue& body) {
        auto enabled = json::get_json_bool(body, "enabled");
        // A missing or non-boolean "enabled" counts the same as false, and the feed then fails as
        // a whole instead of showing an empty chat.
        if (!enabled || !*enabled) return server_failure();
        return community::ok_reply({
            {"messages", read_record_list(json::get_json_field(body, "messages"), kMaxChatMessages, parse_chat_message)},
            {"templates",
             read_record_list(json::get_json_field(body, "templates"), kMaxChatTemplates, parse_chat_template)},
            {"profile", parse_chat_profile(json::get_json_field(body, "profile"))},
            {"next_post_in", json::json_uint(read_next_post_in(json::get_json_field(body, "next_post_in")))},
            {"poll", json::json_uint(read_poll_interval(json::get_json_field(body, "poll")))},
            {"free_text", json::json_bool(false)},
        });
    });
}

JsonValue me_reply(const ServiceAnswer& answer) {
    return read_reply(answer, [](const JsonValue& body) {
        // Here, unlike in the feed, a service that offers no chat is a normal answer: missing
        // flags read as false and the reply is still ok.
        return community::ok_reply({
            {"profiles", json::json_bool(json::get_json_bool(body, "profiles").value_or(false))},
            {"chat", json::json_bool(json::get_json_bool(body, "chat").value_or(false))},
            {"profile", parse_chat_profile(json::get_json_field(body, "profile"))},
            {"limits", chat_limits(json::get_json_field(body, "limits"))},
        });
    });
}

JsonValue profile_reply(const ServiceAnswer& answer) {
    return read_reply(answer, [](const JsonValue& body) {
        // The reply is ok even when the returned profile is unusable; "profile" is then null.
        return community::ok_reply({{"profile", parse_chat_profile(json::get_json_field(body, "profile"))}});
    });
}

JsonValue post_reply(const ServiceAnswer& answer) {
    return read_reply(answer, [](const JsonValue& body) {
        // A missing or unusable wait reads as 0, so the post still counts as successful and no
        // wait is reported.
        return community::ok_reply(
            {{"next_post_in", json::json_uint(read_next_post_in(json::get_json_field(body, "next_post_in")))}});
    });
}

JsonValue blocks_reply(const ServiceAnswer& answer) {
    return read_reply(answer, [](const JsonValue& body) {
        return community::ok_reply(
            {{"blocks", read_record_list(json::get_json_field(body, "blocks"), kMaxChatBlocks, parse_blocked_player)}});
    });
}

JsonValue accepted_reply(const ServiceAnswer& answer, Members members) {
    // On a refusal `members` is dropped, so values meant for success cannot reach the page. On
    // success an empty or non-JSON body makes no difference.
    if (!answer) return community::failure_reply(answer.error());
    return community::ok_reply(std::move(members));
}

}  // namespace korvendil::engine_live
