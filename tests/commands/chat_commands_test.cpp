// The chat and presence commands through the dispatch, against the test
// service's demo lounge.
#include "online_commands_fixture.hpp"

namespace korvendil::commands_test {
namespace {

// Runs chat and presence commands through the handler and compares the JSON the page would get as
// text, next to the requests the test service recorded. Together they tell three outcomes apart: a
// reply with ok true, a reply with ok false that carries an error, and a bare string for arguments
// that do not decode. The community key is followed from the engine's state to its file, and then
// searched for in answers and events.
constexpr const char* kMessage = "5f0c2a9e41b7d3086e1f4a2c9b7d5e30";

using ChatCommands = OnlineCommandsTest;

// The members of an object in the order they reach the page.
std::string keys_of(const json::JsonValue& value) {
    std::string keys;
    // The stored order is kept and not sorted here, so a change of order fails the comparison.
    // Each key is followed by a space, hence the trailing space in the expected texts. The value
    // must be an object.
    for (const auto& member : *value.as_object()) keys += member.key + " ";
    return keys;
}

TEST_F(ChatCommands, EveryCommandResolvesItsReply) {
    struct Case {
        const char* name;
        const char* args;
        const char* path;
        const char* keys;  // the reply's members, as the page gets them
    };
    const Case cases[] = {
        {"chat_feed", "{}", "/api/v1/chat/feed", "free_text messages next_post_in ok poll profile templates "},
        {"chat_post", R"({"template":"hello"})", "/api/v1/chat/messages", "next_post_in ok "},
        {"chat_report", R"({"message_id":"5f0c2a9e41b7d3086e1f4a2c9b7d5e30","reason":"spam"})",
         "/api/v1/chat/messages/5f0c2a9e41b7d3086e1f4a2c9b7d5e30/report", "ok "},
        {"chat_block", R"({"message_id":"5f0c2a9e41b7d3086e1f4a2c9b7d5e30"})",
         "/api/v1/chat/messages/5f0c2a9e41b7d3086e1f4a2c9b7d5e30/block", "blocks ok "},
        {"chat_blocks", "{}", "/api/v1/chat/blocks", "blocks ok "},
        {"chat_unblock", R"({"block_id":"7c1e9a3b5d0f42c6a8e4b2d6f0a9c3e5"})",
         "/api/v1/chat/blocks/7c1e9a3b5d0f42c6a8e4b2d6f0a9c3e5/remove", "blocks ok "},
        {"chat_me", "{}", "/api/v1/chat/me", "chat limits ok profile profiles "},
        {"chat_set_pseudonym", R"({"pseudonym":"Mouette"})", "/api/v1/chat/profile", "ok profile "},
        {"chat_delete_profile", "{}", "/api/v1/chat/profile/delete", "ok profile "},
    };
    for (const auto& c : cases) {
        // With the record emptied before each case, the count of one below belongs to this command
        // alone, and a repeated request would show.
        service().clear_requests();
        auto answer = call(c.name, c.args);
        ASSERT_EQ(reply_code(answer), "ok") << c.name << " " << text(answer.value);
        EXPECT_EQ(keys_of(answer.value), c.keys) << c.name;
        EXPECT_EQ(requests_to(c.path).size(), 1u) << c.name;
    }
    // The key list above shows only that a profile member is there; this pins its value to null
    // after the deletion.
    EXPECT_EQ(text(call("chat_delete_profile").value), R"({"ok":true,"profile":null})");

    // The community key the first post made is in community.json and in no answer or event.
    auto key = engine_->lock()->community.key;
    ASSERT_TRUE(key.has_value());
    // Finding the key in the file first gives the searches below their meaning: they look for the
    // value that is really stored.
    EXPECT_NE(community_file().find(*key), std::string::npos);
    // The commands run a second time because chat_feed came before the post in the first round,
    // when its answer was not compared with the key.
    for (const auto& c : cases) EXPECT_EQ(text(call(c.name, c.args).value).find(*key), std::string::npos) << c.name;
    for (const auto& [kind, payload] : events_.events())
        EXPECT_EQ(json::to_json_text(payload).find(*key), std::string::npos) << kind;
}

TEST_F(ChatCommands, RefusedArgumentsResolveAndUndecodableOnesReject) {
    struct Case {
        const char* name;
        const char* args;
        std::string answer;
    };
    // The first four cases decode as strings and are refused for their value, such as a capital in
    // the reason or in an id; they answer with code invalid. The last three lack a key or hold an
    // integer where a string is expected, and answer with a bare string.
    const Case cases[] = {
        {"chat_set_pseudonym", R"({"pseudonym":"ab"})",
         R"({"error":{"code":"invalid","fields":{"pseudonym":""},"message":""},"ok":false})"},
        {"chat_report", R"({"message_id":"5f0c2a9e41b7d3086e1f4a2c9b7d5e30","reason":"Spam"})",
         R"({"error":{"code":"invalid","fields":{},"message":""},"ok":false})"},
        {"chat_block", R"({"message_id":"5F0C2A9E41B7D3086E1F4A2C9B7D5E30"})",
         R"({"error":{"code":"invalid","fields":{},"message":""},"ok":false})"},
        {"chat_post", R"({"template":"hello","game_id":"Pas Un Jeu"})",
         R"({"error":{"code":"invalid","fields":{},"message":""},"ok":false})"},
        {"chat_report", R"({"message_id":"5f0c2a9e41b7d3086e1f4a2c9b7d5e30"})",
         "\"invalid args `reason` for command `chat_report`: command chat_report missing required key reason\""},
        {"chat_post", R"({"template":"hello","game_id":7})",
         "\"invalid args `game_id` for command `chat_post`: invalid type: integer `7`, expected a string\""},
        {"chat_unblock", R"({"block_id":12})",
         "\"invalid args `block_id` for command `chat_unblock`: invalid type: integer `12`, expected a string\""},
    };
    for (const auto& c : cases) EXPECT_EQ(text(call(c.name, c.args).value), c.answer) << c.name << " " << c.args;
    // Nothing was cleared in this test, so an empty record shows that all seven cases were refused
    // before a request was made.
    EXPECT_TRUE(service().requests().empty());
}

TEST_F(ChatCommands, PostSendsTheGameOnlyWhenGiven) {
    // An absent game_id and a null one must act alike.
    for (const char* args : {R"({"template":"hello"})", R"({"template":"hello","game_id":null})"}) {
        service().clear_requests();
        ASSERT_EQ(reply_code(call("chat_post", args)), "ok") << args;
        auto sent = requests_to("/api/v1/chat/messages");
        ASSERT_EQ(sent.size(), 1u);
        // Searching the raw body for the bare name also rules out a member sent as null.
        EXPECT_EQ(sent[0].body.find("game_id"), std::string::npos) << sent[0].body;
    }
    service().clear_requests();
    ASSERT_EQ(reply_code(call("chat_post", R"({"template":"playing_game","game_id":"petit-phare"})")), "ok");
    auto sent = requests_to("/api/v1/chat/messages");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].body.find(R"("game_id":"petit-phare")"), std::string::npos) << sent[0].body;
}

TEST_F(ChatCommands, ServiceFailuresResolveAsFailedReplies) {
    script("/api/v1/chat/messages", 409, R"({"error":{"code":"duplicate_message","message":"Déjà envoyé."}})");
    // The service's code and message pass through unchanged, and fields is filled in as an empty
    // object although the service sent none.
    EXPECT_EQ(text(call("chat_post", R"({"template":"hello"})").value),
              R"({"error":{"code":"duplicate_message","fields":{},"message":"Déjà envoyé."},"ok":false})");
    // Status 200 alone is not a success: this body is answered with code server, while the stalled
    // route below gives network, so the page can tell a bad answer from none.
    script("/api/v1/chat/feed", 200, R"({"enabled":false})");
    EXPECT_EQ(reply_code(call("chat_feed")), "server");
    stall("/api/v1/chat/feed");
    EXPECT_EQ(reply_code(call("chat_feed")), "network");
}

TEST_F(ChatCommands, PresenceBeforeAnyExchangeIsUnavailable) {
    auto presence = call("get_presence");
    ASSERT_TRUE(presence.ok);
    EXPECT_EQ(text(presence.value),
              R"({"available":false,"chat":false,"counters":null,"interval":30,"presence":false,"profiles":false})");
    // The value is put straight into the engine's state to show that get_presence answers from
    // what is held there, without a request. Flags not set here keep their unavailable values.
    engine::PresenceValue held = engine::unavailable_presence();
    held.available = true;
    // Given as online, playing, games, the counters come back with sorted keys: games, online,
    // playing.
    held.counters = MUST(parse(R"({"online":12,"playing":3,"games":2})"));
    held.interval = 60;
    engine_->lock()->presence = held;
    EXPECT_EQ(text(call("get_presence").value),
              R"({"available":true,"chat":false,"counters":{"games":2,"online":12,"playing":3},"interval":60,)"
              R"("presence":false,"profiles":false})");
    EXPECT_TRUE(service().requests().empty());
}

}  // namespace
}  // namespace korvendil::commands_test
