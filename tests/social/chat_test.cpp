/*
 * Drives the chat calls of the engine against a scripted test service and compares both sides: the
 * request that was sent and the JSON handed back. A shared table describes the operations, and
 * several tests walk through it with their own expectations, keyed by operation name. The fixture
 * records requests and holds scripted replies, so loops clear one or the other before each pass.
 * The community key is part of the engine state: some operations create it, and once present it
 * goes with the requests.
 */
#include "engine_live/chat.hpp"

#include <algorithm>
#include <functional>
#include <map>

#include "social/social_fixture.hpp"

namespace korvendil::social_testing {
namespace {

using engine::Engine;
using json::JsonValue;

// Thirty-two lower-case hexadecimal digits, the id form the engine accepts. It is also the id of
// the first message in the demo feed, and the table uses it for unblocking too.
constexpr const char* kMessage = "5f0c2a9e41b7d3086e1f4a2c9b7d5e30";
// Compared as exact text, so the order of the fields matters as much as their values.
const std::string kDemoBlocks =
    R"({"ok":true,"blocks":[{"id":"7c1e9a3b5d0f42c6a8e4b2d6f0a9c3e5","pseudonym":"Brouillard",)"
    R"("at":"2026-12-18T21:14:00Z"}]})";
// Shared by the feed and the "me" reply, which must both show the same profile in the same form.
const std::string kDemoProfile =
    R"({"pseudonym":"Mouette","status":"active","suspended_until":null,"locked":false,)"
    R"("can_change_at":"2026-12-27T18:00:00Z"})";

// One row per chat call. The name doubles as the lookup key in the tests' own tables, so renaming
// a row here means changing those as well.
struct Operation {
    const char* name;
    std::function<JsonValue(Engine&)> call;
    std::string path;
    // True when calling the operation on an engine without a community key must leave one behind,
    // in memory and on disk.
    bool creates_key;
};

const std::vector<Operation>& operations() {
    // Built once and returned by reference, so that begin() and end() taken from two separate
    // calls still belong to the same vector.
    static const std::vector<Operation> all{
        {"feed", [](Engine& e) { return engine_live::chat_feed(e); }, "/api/v1/chat/feed", false},
        {"post", [](Engine& e) { return engine_live::chat_post(e, "hello", std::nullopt); }, "/api/v1/chat/messages",
         true},
        {"report", [](Engine& e) { return engine_live::chat_report(e, kMessage, "spam"); },
         std::string("/api/v1/chat/messages/") + kMessage + "/report", true},
        {"block", [](Engine& e) { return engine_live::chat_block(e, kMessage); },
         std::string("/api/v1/chat/messages/") + kMessage + "/block", true},
        {"blocks", [](Engine& e) { return engine_live::chat_blocks(e); }, "/api/v1/chat/blocks", false},
        {"unblock", [](Engine& e) { return engine_live::chat_unblock(e, kMessage); },
         std::string("/api/v1/chat/blocks/") + kMessage + "/remove", false},
        {"me", [](Engine& e) { return engine_live::chat_me(e); }, "/api/v1/chat/me", false},
        {"pseudonym", [](Engine& e) { return engine_live::chat_set_pseudonym(e, "Mouette"); }, "/api/v1/chat/profile",
         true},
        {"delete", [](Engine& e) { return engine_live::chat_delete_profile(e); }, "/api/v1/chat/profile/delete",
         false},
    };
    return all;
}

TEST_F(SocialTest, TheDemoLoungeReadsWhole) {
    auto h = engine_for(false);

    auto feed = engine_live::chat_feed(*h->engine);

    // Whole objects are compared as text, so an extra, missing or reordered field fails the test,
    // including the null and boolean ones.
    EXPECT_EQ(text(json::get_json_field(feed, "messages")->as_array()->at(0)),
              R"({"id":"5f0c2a9e41b7d3086e1f4a2c9b7d5e30","author":"Gardienne","mine":false,)"
              R"("template":"playing_game","text":{"fr":"Je joue à La Lanterne des marées !",)"
              R"("en":"I'm playing The Tide Lantern!"},"game_id":"lanterne-des-marees","at":"2026-12-20T18:02:11Z"})");
    EXPECT_EQ(json::get_json_field(feed, "messages")->as_array()->size(), 3u);
    EXPECT_EQ(text(json::get_json_field(feed, "templates")->as_array()->at(1)),
              R"({"code":"playing_game","text":{"fr":"Je joue à ce jeu !","en":"I'm playing this game!"},)"
              R"("game":"required"})");
    EXPECT_EQ(text(*json::get_json_field(feed, "profile")), kDemoProfile);
    EXPECT_EQ(json::get_json_uint(feed, "poll"), 15u);
    // Zero means a post may go at once; after a successful post the demo service answers 30
    // instead.
    EXPECT_EQ(json::get_json_uint(feed, "next_post_in"), 0u);
    EXPECT_EQ(json::get_json_bool(feed, "free_text"), false);
}

TEST_F(SocialTest, EveryOperationSendsItsOwnRequestAndReadsItsReply) {
    // An empty reply means that the text is not compared here. The feed uses this, since its
    // content is checked piece by piece in the demo lounge test.
    const std::map<std::string, std::pair<std::string, std::string>> expected{
        // operation: request body, reply
        {"post", {R"({"template":"hello"})", R"({"ok":true,"next_post_in":30})"}},
        {"report", {R"({"reason":"spam"})", R"({"ok":true})"}},
        {"block", {"{}", kDemoBlocks}},
        {"blocks", {"{}", kDemoBlocks}},
        {"unblock", {"{}", R"({"ok":true,"blocks":[]})"}},
        {"me", {"{}", R"({"ok":true,"profiles":true,"chat":true,"profile":)" + kDemoProfile +
                          R"(,"limits":{"min":3,"max":20,"change_days":7}})"}},
        {"pseudonym", {R"({"pseudonym":"Mouette"})",
                       R"({"ok":true,"profile":{"pseudonym":"Mouette","status":"active","suspended_until":null,)"
                       R"("locked":false,"can_change_at":"2027-01-02T09:00:00Z"}})"}},
        {"delete", {"{}", R"({"ok":true,"profile":null})"}},
        {"feed", {"{}", ""}},
    };
    for (const auto& op : operations()) {
        // Requests pile up in the service across iterations, and only_request() needs the list to
        // hold just the one from this operation.
        service().clear_requests();
        // A new engine for each row starts without a key. With a shared one, the key made by
        // "post" would still be there for "blocks", and the creates_key check would fail.
        auto h = engine_for(false);

        auto reply = op.call(*h->engine);

        auto sent = only_request();
        // Reads are POST requests too, with an empty JSON object as body when there is nothing to
        // send.
        EXPECT_EQ(sent.method, "POST") << op.name;
        EXPECT_EQ(sent.target, op.path) << op.name;
        EXPECT_EQ(sent.body, expected.at(op.name).first) << op.name;
        if (!expected.at(op.name).second.empty()) {
            EXPECT_EQ(text(reply), expected.at(op.name).second) << op.name;
        }
        auto key = h->engine->lock()->community.key;
        EXPECT_EQ(key.has_value(), op.creates_key) << op.name;
        // Both sides are optional, so this covers two cases: the header equals the key just
        // created, or the header and the key are both absent.
        EXPECT_EQ(sent.header("X-Korvendil-Community"), key) << op.name << ": the key goes only when it exists";
        if (op.creates_key) {
            // The key must also reach the configuration folder, otherwise the next start would
            // create another one and lose the link with the profile.
            auto saved = *json::parse_json(test::read_file(h->config_dir() / "community.json"));
            EXPECT_EQ(json::get_json_str(saved, "key"), *key) << op.name;
        }
    }
}

TEST_F(SocialTest, AnExistingKeyGoesWithEveryOperation) {
    engine::EngineState state;
    // A recognisable value set before the engine starts, so a header holding anything else would
    // reveal that a new key had replaced it.
    state.community.key = std::string(43, 'K');
    for (const auto& op : operations()) {
        service().clear_requests();
        auto h = engine_for(false, state);
        (void)op.call(*h->engine);
        // Operations with creates_key false send the key as well: not creating one does not mean
        // leaving it out.
        EXPECT_EQ(only_request().header("X-Korvendil-Community"), std::string(43, 'K')) << op.name;
    }
}

TEST_F(SocialTest, TestModeMarksPostsAndPseudonymsOnly) {
    // The argument turns test mode on. The same calls made with false send bodies without the
    // "test" field.
    auto h = engine_for(true);

    (void)engine_live::chat_post(*h->engine, "playing_game", "petit-phare");
    (void)engine_live::chat_set_pseudonym(*h->engine, "  Mouette\u200e ");
    (void)engine_live::chat_report(*h->engine, kMessage, "other");
    (void)engine_live::chat_feed(*h->engine);

    auto requests = service().requests();
    // Requests are kept in the order of the calls, so the indexes below are post, pseudonym,
    // report and feed.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].body, R"({"template":"playing_game","game_id":"petit-phare","test":true})");
    // The pseudonym went in with spaces around it and a left-to-right mark (U+200E) near the end.
    // Both are gone before sending, so the service receives the seven letters alone.
    EXPECT_EQ(requests[1].body, R"({"pseudonym":"Mouette","test":true})");
    // A report carries no "test" field even in test mode, and neither does the feed.
    EXPECT_EQ(requests[2].body, R"({"reason":"other"})");
    EXPECT_EQ(requests[3].body, "{}");
}

TEST_F(SocialTest, MalformedArgumentsAreRefusedWithoutARequest) {
    // Refusals made locally have the same shape as those of the service, so the page handles both
    // in one way.
    const std::string invalid = R"({"ok":false,"error":{"code":"invalid","message":"","fields":{}}})";
    // Only pseudonym errors name a field, with an empty text, which tells the page where to show
    // the problem.
    const std::string pseudonym = R"({"ok":false,"error":{"code":"invalid","message":"","fields":{"pseudonym":""}}})";
    // The same id as kMessage in capitals. It is refused rather than converted to lower case.
    const std::string upper = "5F0C2A9E41B7D3086E1F4A2C9B7D5E30";
    // Each row breaks one rule. The limits are tested just outside: "  ab  " has two letters once
    // trimmed, one below the minimum of three, and 21 letters is one above the maximum of twenty.
    // Marks alone leave an empty name after they are removed.
    const struct {
        const char* why;
        std::function<JsonValue(Engine&)> call;
        std::string expected;
    } cases[] = {
        {"template with a capital", [](Engine& e) { return engine_live::chat_post(e, "Hello", std::nullopt); }, invalid},
        {"empty template", [](Engine& e) { return engine_live::chat_post(e, "", std::nullopt); }, invalid},
        {"empty game", [](Engine& e) { return engine_live::chat_post(e, "hello", ""); }, invalid},
        {"game with a capital", [](Engine& e) { return engine_live::chat_post(e, "hello", "Petit-phare"); }, invalid},
        {"reason with a capital", [](Engine& e) { return engine_live::chat_report(e, kMessage, "Spam"); }, invalid},
        {"reason not listed", [](Engine& e) { return engine_live::chat_report(e, kMessage, "personal_data"); },
         invalid},
        {"upper-case report id", [&](Engine& e) { return engine_live::chat_report(e, upper, "spam"); }, invalid},
        {"upper-case block id", [&](Engine& e) { return engine_live::chat_block(e, upper); }, invalid},
        {"short block id", [](Engine& e) { return engine_live::chat_unblock(e, "5f0c"); }, invalid},
        {"path in the id", [](Engine& e) { return engine_live::chat_block(e, "../../../feedback/0123456789abcde"); },
         invalid},
        {"two letters", [](Engine& e) { return engine_live::chat_set_pseudonym(e, "  ab  "); }, pseudonym},
        {"21 characters", [](Engine& e) { return engine_live::chat_set_pseudonym(e, std::string(21, 'p')); },
         pseudonym},
        {"control character", [](Engine& e) { return engine_live::chat_set_pseudonym(e, "Mou\x07tte"); }, pseudonym},
        {"two lines", [](Engine& e) { return engine_live::chat_set_pseudonym(e, "Mou\nette"); }, pseudonym},
        {"only marks", [](Engine& e) { return engine_live::chat_set_pseudonym(e, "\u200e\u200f\u200e"); }, pseudonym},
    };
    // One engine serves all the rows, so the two checks after the loop hold for the whole table: a
    // single request or key from any row would fail them.
    auto h = engine_for(false);
    for (const auto& c : cases) EXPECT_EQ(text(c.call(*h->engine)), c.expected) << c.why;
    EXPECT_TRUE(service().requests().empty());
    // Arguments must therefore be checked before the key is created, not just before the request
    // is sent.
    EXPECT_FALSE(h->engine->lock()->community.key) << "no key for a request that never went";
}

TEST_F(SocialTest, PseudonymsAreCountedInCharacters) {
    auto h = engine_for(false);

    (void)engine_live::chat_set_pseudonym(*h->engine, "Éla");
    (void)engine_live::chat_set_pseudonym(*h->engine, std::string(20, 'p'));
    (void)engine_live::chat_set_pseudonym(*h->engine, "Mou\u200eette");

    auto requests = service().requests();
    // All three were sent, which puts them within the limits. "Éla" is three characters but four
    // bytes in UTF-8, and twenty letters is the upper bound.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].body, R"({"pseudonym":"Éla"})");
    EXPECT_EQ(requests[1].body, R"({"pseudonym":")" + std::string(20, 'p') + R"("})");
    // The mark in the middle is removed as well, not just at the ends, leaving seven letters.
    EXPECT_EQ(requests[2].body, R"({"pseudonym":"Mouette"})");
}

TEST_F(SocialTest, TheServicesRefusalsReachThePageByCode) {
    // Known codes pass through unchanged with their message. Others are translated: a 429 with
    // "slow_down" becomes "rate_limited", "community_blocked" becomes "blocked", an empty 404
    // becomes "not_found" and a 500 with HTML becomes "server". Field errors are filtered, so
    // "pseudonym" is kept while "color" is dropped.
    const struct {
        const char* operation;
        int status;
        std::string body;
        std::string expected;
    } cases[] = {
        {"feed", 403, R"({"error":{"code":"chat_disabled"}})",
         R"({"ok":false,"error":{"code":"chat_disabled","message":"","fields":{}}})"},
        {"me", 403, R"({"error":{"code":"profiles_disabled","message":"Profils fermés"}})",
         R"({"ok":false,"error":{"code":"profiles_disabled","message":"Profils fermés","fields":{}}})"},
        {"post", 403, R"({"error":{"code":"profile_required"}})",
         R"({"ok":false,"error":{"code":"profile_required","message":"","fields":{}}})"},
        {"post", 403, R"({"error":{"code":"profile_sanctioned","message":"Suspendu jusqu'au 3 janvier"}})",
         R"({"ok":false,"error":{"code":"profile_sanctioned","message":"Suspendu jusqu'au 3 janvier","fields":{}}})"},
        {"post", 409, R"({"error":{"code":"duplicate_message"}})",
         R"({"ok":false,"error":{"code":"duplicate_message","message":"","fields":{}}})"},
        {"post", 422, R"({"error":{"code":"free_text_disabled","details":{"fields":{"template":"inconnu"}}}})",
         R"({"ok":false,"error":{"code":"free_text_disabled","message":"","fields":{"template":"inconnu"}}})"},
        {"post", 429, R"({"error":{"code":"slow_down"}})",
         R"({"ok":false,"error":{"code":"rate_limited","message":"","fields":{}}})"},
        {"report", 409, R"({"error":{"code":"own_message"}})",
         R"({"ok":false,"error":{"code":"own_message","message":"","fields":{}}})"},
        {"report", 404, "", R"({"ok":false,"error":{"code":"not_found","message":"","fields":{}}})"},
        {"block", 409, R"({"error":{"code":"too_many_blocks","message":"500 au plus"}})",
         R"({"ok":false,"error":{"code":"too_many_blocks","message":"500 au plus","fields":{}}})"},
        {"pseudonym", 409,
         R"({"error":{"code":"pseudonym_locked","details":{"fields":{"pseudonym":"déjà pris","color":"x"}}}})",
         R"({"ok":false,"error":{"code":"pseudonym_locked","message":"","fields":{"pseudonym":"déjà pris"}}})"},
        {"delete", 500, "<h1>panne</h1>", R"({"ok":false,"error":{"code":"server","message":"","fields":{}}})"},
        {"unblock", 403, R"({"error":{"code":"community_blocked"}})",
         R"({"ok":false,"error":{"code":"blocked","message":"","fields":{}}})"},
    };
    for (const auto& c : cases) {
        // The result is dereferenced without a check, so the operation of each row must be a name
        // present in the table.
        const auto& op = *std::find_if(operations().begin(), operations().end(),
                                       [&](const Operation& o) { return std::string(o.name) == c.operation; });
        // Several rows script the same path, "post" above all, so the reply of the previous row is
        // removed first.
        service().clear_replies();
        script(op.path, c.status, c.body);
        auto h = engine_for(false);
        EXPECT_EQ(text(op.call(*h->engine)), c.expected) << c.operation << " " << c.body;
    }
}

TEST_F(SocialTest, OnlyReportsAndDeletionsIgnoreTheBodyOfASuccess) {
    for (const auto& op : operations()) {
        service().clear_replies();
        // A 204 is a success without content. Operations that must return data cannot build their
        // result from it and answer "server".
        script(op.path, 204, "");
        auto h = engine_for(false);
        // Report and delete need nothing from the body: the first returns a plain ok, the second a
        // null profile.
        std::string expected = std::string(op.name) == "report"   ? "ok"
                               : std::string(op.name) == "delete" ? "ok"
                                                                  : "server";
        EXPECT_EQ(code_of(op.call(*h->engine)), expected) << op.name;
    }
}

TEST_F(SocialTest, NoUsableAnswerIsANetworkFailure) {
    auto h = engine_for(false);
    std::string feed(262144, ' ');
    // The JSON text is exactly 16 bytes and replaces 16 spaces, so the total stays at 262144. The
    // trailing spaces are valid JSON whitespace.
    feed.replace(0, 16, R"({"enabled":true})");
    script("/api/v1/chat/feed", 200, feed);
    EXPECT_EQ(code_of(engine_live::chat_feed(*h->engine)), "ok") << "a feed of 262144 bytes";
    // 262145 bytes. Still valid JSON, so the size alone makes it fail.
    script("/api/v1/chat/feed", 200, feed + " ");
    EXPECT_EQ(code_of(engine_live::chat_feed(*h->engine)), "network") << "one byte over";
    // 100013 bytes in all: above the 65536 of the small limit and below the 262144 of the large
    // one, so success shows which limit applies.
    script("/api/v1/chat/blocks", 200, std::string(100000, ' ') + R"({"blocks":[]})");
    EXPECT_EQ(code_of(engine_live::chat_blocks(*h->engine)), "ok") << "block lists have the large limit";
    // 65537 spaces are not JSON either, but the code is "network" and not "server", so the size is
    // judged before the content.
    script("/api/v1/chat/me", 200, std::string(65537, ' '));
    EXPECT_EQ(code_of(engine_live::chat_me(*h->engine)), "network") << "the profile has the small limit";

    // The service accepts the request but gives no answer, so this call lasts until the client's
    // time-out.
    stall("/api/v1/chat/messages");
    EXPECT_EQ(text(engine_live::chat_post(*h->engine, "hello", std::nullopt)),
              R"({"ok":false,"error":{"code":"network","message":"","fields":{}}})")
        << "time-out";

    // A separate engine pointed at a local port where no service is expected, so the connection
    // itself fails, unlike the stalled reply above.
    auto closed = harness({}, "https://127.0.0.1:1");
    EXPECT_EQ(code_of(engine_live::chat_blocks(*closed->engine)), "network") << "no connection";
}

}  // namespace
}  // namespace korvendil::social_testing
