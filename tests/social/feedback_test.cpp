/*
 * Submits feedback reports to the HTTPS test service and compares exact JSON on both sides: the
 * body the service received and the reply given back to the caller. A test first sets the
 * service's answer or leaves its default, builds an engine with engine_for, submits, then reads
 * the request or the reply. The operating system's details come from a fixed function, so the
 * expected texts are the same on any machine.
 */
#include "engine_community/feedback.hpp"

#include "social/social_fixture.hpp"

namespace korvendil::social_testing {
namespace {

using json::JsonValue;

sysinfo::OsInfo fixed_os() { return {"linux-fedora", 4100, "x86_64"}; }

// The parse result is dereferenced without a check, so the text passed must be valid JSON.
JsonValue report(std::string_view text) { return *json::parse_json(text); }

constexpr const char* kMinimal =
    R"({"kind":"bug","category":"launcher_bug","title":"Plante au lancement","description":"Le lanceur se ferme seul."})";

// The version is expected in the sent report, while the install path and the presence key are
// there to be searched for and not found.
engine::EngineState with_installed_game() {
    engine::EngineState state;
    store::InstalledGame game;
    game.game_id = "petit-phare";
    game.version = "1.2.3-beta.1";
    game.install_dir = "/home/alice/Jeux/KORVENDIL/Games/petit-phare";
    state.library.games.emplace("petit-phare", game);
    state.presence_key = std::string(43, 'P');
    return state;
}

TEST_F(SocialTest, AMinimalReportSendsEveryMemberInOrder) {
    script("/api/v1/feedback", 201, R"({"ok":true,"reference":"KV-000123"})");
    auto h = engine_for(false);

    auto reply = engine_community::submit_feedback(*h->engine, report(kMinimal), fixed_os);

    EXPECT_EQ(text(reply), R"({"ok":true,"reference":"KV-000123"})");
    // This also checks that the submit made exactly one request, with no separate call to obtain a
    // key.
    auto sent = only_request();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/api/v1/feedback");
    EXPECT_EQ(sent.body,
              R"({"game_id":null,"kind":"bug","category":"launcher_bug","title":"Plante au lancement",)"
              R"("description":"Le lanceur se ferme seul.","steps":null,"expected":null,"actual":null,)"
              R"("nickname":null,"email":null,"source":"launcher"})");
    // The engine began with a default state, so the key appeared along the way, and the header
    // must carry that same key.
    auto key = h->engine->lock()->community.key;
    ASSERT_TRUE(key) << "a report can be the first community action";
    EXPECT_EQ(sent.header("X-Korvendil-Community"), key);
}

TEST_F(SocialTest, AFullReportCarriesCleanTextsAndTheTechnicalPart) {
    auto h = engine_for(false, with_installed_game());

    // Texts are tidied before sending: "\n Manette \n" becomes "Manette", "\r\n" becomes "\n", the
    // U+200F mark is dropped and three spaces become null. The member named unknown is not passed
    // on.
    auto reply = engine_community::submit_feedback(
        *h->engine,
        report(R"({"kind":"suggestion","category":"controller","game_id":"petit-phare","title":"\n Manette \n",)"
               R"("description":"La manette\r\nne répond pas.\u200f","steps":"1. Lancer\n2. Appuyer",)"
               R"("expected":"   ","actual":null,"nickname":"Mouette","email":" marin@phare.example ",)"
               R"("include_tech":true,"unknown":1})"),
        fixed_os);

    EXPECT_EQ(text(reply), R"({"ok":true,"reference":null})") << "the demo service gives no reference";
    auto sent = only_request();
    EXPECT_EQ(sent.body,
              R"({"game_id":"petit-phare","kind":"suggestion","category":"controller","title":"Manette",)"
              R"("description":"La manette\nne répond pas.","steps":"1. Lancer\n2. Appuyer","expected":null,)"
              R"("actual":null,"nickname":"Mouette","email":"marin@phare.example","source":"launcher",)"
              R"("tech":{"launcher_version":"1.4.0","os":"linux","os_version":"linux-fedora","arch":"x64",)"
              R"("channel":"linux","game_version":"1.2.3-beta.1"}})");
    auto key = *h->engine->lock()->community.key;
    for (const std::string& secret : {key, std::string(43, 'P'), std::string("/home/alice"),
                                      h->config_dir().string()}) {
        EXPECT_EQ(sent.body.find(secret), std::string::npos) << secret;
    }
}

TEST_F(SocialTest, TheServicesRefusalsOfAReport) {
    // A 403 needs the body's code to tell blocked from disabled, while 429 and 500 are classed
    // without usable JSON. The 200 filled with 65537 spaces counts as a network failure, not a
    // success.
    const struct {
        int status;
        std::string body;
        std::string expected;
    } cases[] = {
        {422, R"({"error":{"code":"invalid","message":"Adresse refusée","details":{"fields":{"email":"domaine inconnu"}}}})",
         R"({"ok":false,"error":{"code":"invalid","message":"Adresse refusée","fields":{"email":"domaine inconnu"}}})"},
        {403, R"({"error":{"code":"community_blocked"}})", R"({"ok":false,"error":{"code":"blocked","message":"","fields":{}}})"},
        {403, R"({"error":{"code":"community_disabled"}})",
         R"({"ok":false,"error":{"code":"disabled","message":"","fields":{}}})"},
        {429, "", R"({"ok":false,"error":{"code":"rate_limited","message":"","fields":{}}})"},
        {500, "<h1>panne</h1>", R"({"ok":false,"error":{"code":"server","message":"","fields":{}}})"},
        {200, std::string(65537, ' '), R"({"ok":false,"error":{"code":"network","message":"","fields":{}}})"},
    };
    for (const auto& c : cases) {
        // Removes the previous case's scripted answer, so this submit meets its own.
        service().clear_replies();
        script("/api/v1/feedback", c.status, c.body);
        auto h = engine_for(false);
        EXPECT_EQ(text(engine_community::submit_feedback(*h->engine, report(kMinimal), fixed_os)), c.expected)
            << c.status;
    }

    // The head is held back 4000 ms and engine_for allows 1500 ms, so the client gives up first.
    stall("/api/v1/feedback");
    auto h = engine_for(false);
    EXPECT_EQ(code_of(engine_community::submit_feedback(*h->engine, report(kMinimal), fixed_os)), "network")
        << "time-out";
}

}  // namespace
}  // namespace korvendil::social_testing
