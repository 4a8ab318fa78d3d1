// The feedback and creator commands through the dispatch, against the test
// service's feedback route and its demo creators.
#include "online_commands_fixture.hpp"

namespace korvendil::commands_test {
namespace {

// Drives the feedback and creator commands through the handler and compares answers, recorded
// requests and started processes. A report is followed from local checks to the service's reply.
// For creators, get_creator fills the pages held by the engine, and open_creator_link then picks
// an address from them by slug and index, so the page must be loaded first. The web page itself
// sees only a host, a kind and an index.
constexpr const char* kReport =
    R"({"feedback":{"kind":"bug","category":"launcher_bug","title":"Plante","description":"Le lanceur se ferme."}})";

class FeedbackCommands : public OnlineCommandsTest {
protected:
    void SetUp() override {
        OnlineCommandsTest::SetUp();
        enable_community();
        // The game goes straight into the engine's library, with no installation behind it, since
        // these tests need only its id and version.
        store::InstalledGame game;
        game.game_id = "petit-phare";
        game.version = "1.2.0";
        engine_->lock()->library.games.emplace(game.game_id, game);
    }
};

TEST_F(FeedbackCommands, TechnicalPartNamesTheVersionOfAnInstalledGameOnly) {
    // No id, null, an unknown id and a malformed one all give the same answer without
    // game_version; none of them is an error.
    for (const char* args : {"{}", R"({"game_id":null})", R"({"game_id":"inconnu"})", R"({"game_id":"Petit Phare!"})"}) {
        auto answer = call("get_feedback_tech", args);
        ASSERT_TRUE(answer.ok) << args;
        // The fixture reports x86_64, which is answered as x64.
        EXPECT_EQ(text(answer.value),
                  R"({"arch":"x64","channel":"linux","launcher_version":"1.4.0","os":"linux","os_version":"linux-debian"})")
            << args;
    }
    auto installed = call("get_feedback_tech", R"({"game_id":"petit-phare"})");
    EXPECT_EQ(json::get_json_str(installed.value, "game_version"), "1.2.0") << text(installed.value);
    EXPECT_TRUE(service().requests().empty());
}

TEST_F(FeedbackCommands, SendFeedbackResolvesItsReplyAndRejectsOnlyWhatTheReaderRefuses) {
    auto sent = call("send_feedback", kReport);
    EXPECT_EQ(text(sent.value), R"({"ok":true,"reference":null})");
    ASSERT_EQ(requests_to("/api/v1/feedback").size(), 1u);

    // A report without a kind is refused locally, with the missing field named.
    EXPECT_EQ(text(call("send_feedback", R"({"feedback":{"title":"Plante"}})").value),
              R"({"error":{"code":"invalid","fields":{"kind":""},"message":""},"ok":false})");
    script("/api/v1/feedback", 429, "{}");
    EXPECT_EQ(reply_code(call("send_feedback", kReport)), "rate_limited");
    // Wraps an empty object in 70 arrays. This is refused as a whole with a code and a message,
    // not with a reply that names fields.
    json::JsonValue deep = json::make_json_object({});
    for (int depth = 0; depth < 70; ++depth) deep = json::JsonValue(json::JsonValue::Array{deep});
    EXPECT_EQ(text(call("send_feedback", json::make_json_object({{"feedback", deep}})).value),
              R"({"code":"unknown","message":"retour invalide"})");
    EXPECT_EQ(text(call("send_feedback", "{}").value),
              "\"invalid args `feedback` for command `send_feedback`: command send_feedback missing required key feedback\"");
    // Of the five calls only two reached the service: the first report and the one answered with
    // 429.
    EXPECT_EQ(requests_to("/api/v1/feedback").size(), 2u);
}

TEST_F(FeedbackCommands, CreatorLinksOpenByIndexOnlyFromALoadedPage) {
    const std::string no_link = R"({"code":"unknown","message":"aucun lien pour ce créateur"})";
    EXPECT_EQ(text(call("open_creator_link", R"({"slug":"atelier-halbre","index":0})").value), no_link);

    auto page = call("get_creator", R"({"slug":"atelier-halbre"})");
    ASSERT_EQ(reply_code(page), "ok") << text(page.value);
    const json::JsonValue* links = json::get_json_field(*json::get_json_field(page.value, "creator"), "links");
    ASSERT_NE(links, nullptr);
    // Four links mean that 0 to 3 are valid; the cases below take both ends and the first index
    // past them.
    ASSERT_EQ(links->as_array()->size(), 4u);
    EXPECT_EQ(text(links->as_array()->front()), R"({"host":"atelier-halbre.example","index":0,"kind":"website"})");
    EXPECT_EQ(text(page.value).find("https://"), std::string::npos) << "the page never gets an address";

    struct Case {
        const char* args;
        const char* opened;  // empty: refused with `answer`
        std::string answer;
    };
    // The page of maelle-corvin was not loaded in this test, so index 0 is refused there just like
    // index 4 of the loaded page. The index -1 does not decode as u32 and so gives a bare string.
    const Case cases[] = {
        {R"({"slug":"atelier-halbre","index":0})", "https://www.atelier-halbre.example/", ""},
        {R"({"slug":"atelier-halbre","index":3})", "https://video.example/@atelierhalbre", ""},
        {R"({"slug":"atelier-halbre","index":4})", "", no_link},
        {R"({"slug":"maelle-corvin","index":0})", "", no_link},
        {R"({"slug":"atelier-halbre","index":-1})", "",
         "\"invalid args `index` for command `open_creator_link`: invalid value: integer `-1`, expected u32\""},
    };
    for (const auto& c : cases) {
        // The record keeps the starts of earlier cases, so each case is judged by how much the
        // count grows.
        const std::size_t before = started_.commands().size();
        auto answer = call("open_creator_link", c.args);
        if (*c.opened == '\0') {
            EXPECT_EQ(text(answer.value), c.answer) << c.args;
            EXPECT_EQ(started_.commands().size(), before) << c.args;
            continue;
        }
        ASSERT_TRUE(answer.ok) << c.args << " " << text(answer.value);
        // An ASSERT, because back() below needs at least one recorded command.
        ASSERT_EQ(started_.commands().size(), before + 1) << c.args;
        EXPECT_EQ(started_.commands().back().arguments, std::vector<std::string>{c.opened}) << c.args;
    }

    // A held address that fails the address rule stays closed.
    engine_->lock()->creators.at("atelier-halbre").links[1] = "https://jeux.social.example/@a b";
    EXPECT_EQ(text(call("open_creator_link", R"({"slug":"atelier-halbre","index":1})").value),
              R"({"code":"unknown","message":"adresse refusée"})");
    // Emptying the caches forgets the page until it is loaded again.
    ASSERT_TRUE(call("clear_cache").ok);
    EXPECT_EQ(text(call("open_creator_link", R"({"slug":"atelier-halbre","index":0})").value), no_link);
    ASSERT_EQ(reply_code(call("get_creator", R"({"slug":"atelier-halbre"})")), "ok");
    EXPECT_TRUE(call("open_creator_link", R"({"slug":"atelier-halbre","index":0})").ok);
}

TEST_F(FeedbackCommands, GetCreatorRejectsOnlyAMalformedSlug) {
    EXPECT_EQ(text(call("get_creator", R"({"slug":"Atelier_Halbre"})").value),
              R"({"code":"unknown","message":"créateur inconnu"})");
    // Checked here, before the next call: a malformed slug is refused locally, while the
    // well-formed but unknown one below does reach the service.
    EXPECT_TRUE(service().requests().empty());
    // An unknown creator is a reply with ok false that keeps the service's own message, not a
    // rejection.
    EXPECT_EQ(text(call("get_creator", R"({"slug":"personne"})").value),
              R"({"error":{"code":"not_found","fields":{},"message":"Créateur introuvable."},"ok":false})");
    stall("/api/v1/creators/personne");
    EXPECT_EQ(reply_code(call("get_creator", R"({"slug":"personne"})")), "network");
}

}  // namespace
}  // namespace korvendil::commands_test
