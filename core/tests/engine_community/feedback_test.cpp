/*
 * Checks the feedback form from the request to the body that is sent, over a scripted client. A
 * submission passes the feature switch first, then the check of its members, and only then goes
 * out; the answer is reduced to a reference or null. Technical details about the installation are
 * built separately and filtered, and are sent only when the request asks for them with a real
 * true. The system information comes from a function passed in, so results do not depend on the
 * machine.
 */
#include "engine_community/feedback.hpp"

#include <gtest/gtest.h>

#include <string>

#include "engine_live/live_fixture.hpp"
#include "json/json.hpp"

namespace korvendil::engine_community {
namespace {

using json::JsonValue;
using live_testing::LiveHarness;
using live_testing::ScriptedClient;

sysinfo::OsInfo debian() { return {"linux-debian", 1200, "x86_64"}; }

// Dereferenced unchecked, so the text must be valid JSON.
JsonValue parse(std::string_view text) { return *json::parse_json(text); }

// An engine over a scripted transport, with one installed game.
struct FeedbackHarness {
    // The default versions are both well formed; tests pass other texts to see them filtered or
    // left out.
    explicit FeedbackHarness(std::string version = "1.4.0", std::string game_version = "1.2.3-beta.1")
        : live(client, state_with(std::move(game_version)), "https://service.test", false, std::move(version)) {}

    static engine::EngineState state_with(std::string game_version) {
        engine::EngineState state;
        store::InstalledGame game;
        game.game_id = "petit-phare";
        game.version = std::move(game_version);
        state.library.games.emplace("petit-phare", game);
        return state;
    }
    JsonValue tech(std::optional<std::string_view> game_id) { return feedback_tech_info(*live.engine, game_id, debian); }
    // Returns the reply as text, so success and refusal are compared in the same way.
    std::string submit(std::string_view request) {
        return json::to_json_text(submit_feedback(*live.engine, parse(request), debian));
    }

    // Must stay declared before the live harness: members are built in declaration order, and the
    // harness takes this client in its constructor.
    std::shared_ptr<ScriptedClient> client = std::make_shared<ScriptedClient>();
    LiveHarness live;
};

// The members a valid submission needs, without braces, so that a test can append one more member
// and have only that one judged.
constexpr const char* kMinimal =
    R"("kind":"bug","category":"launcher_bug","title":"Plante au lancement","description":"Le lanceur se ferme seul.")";

std::string request(const std::string& members) { return "{" + std::string(kMinimal) + members + "}"; }

// The full refusal for one bad field. The message and the field text are empty; the code and the
// field name carry the meaning.
std::string invalid(const char* field) {
    return std::string(R"({"ok":false,"error":{"code":"invalid","message":"","fields":{")") + field + R"(":""}}})";
}

// One @ with something before it, then a domain with a dot that is neither first nor last. Spaces
// are refused, the no-break space U+00A0 included, as are quotes, angle brackets, semicolons and
// backslashes, while "é" passes. The limit is 200 bytes: 186 letters plus the 14 of
// "@phare.example" just fit, 187 do not.
TEST(LooksLikeEmail, AcceptsOnlyPlausibleShapes) {
    const struct {
        std::string address;
        bool accepted;
    } cases[] = {
        {"marin@phare.example", true},
        {"a.b+c@sous.domaine.example", true},
        {"é@phare.example", true},
        {"@phare.example", false},
        {"marin@phare", false},
        {"marin@.phare.example", false},
        {"marin@phare.example.", false},
        {"marin@phare@example.org", false},
        {"ma rin@phare.example", false},
        {"marin@phare.example;x", false},
        {"marin\u00a0@phare.example", false},
        {"\"marin\"@phare.example", false},
        {"<marin@phare.example>", false},
        {"marin@phare.example\\", false},
        {"marin.phare.example", false},
        {std::string(186, 'm') + "@phare.example", true},  // 200 bytes
        {std::string(187, 'm') + "@phare.example", false},
    };
    for (const auto& c : cases) EXPECT_EQ(looks_like_email(c.address), c.accepted) << c.address;
}

// Characters outside the permitted set are removed rather than refused: "1.4.0 beta/home/alice"
// loses its space and slashes and becomes "1.4.0betahomealice". The architecture x86_64 is
// reported as x64.
TEST(FeedbackTechInfo, DescribesTheInstallationWithFilteredTexts) {
    FeedbackHarness h("1.4.0 beta/home/alice", "1.2.3-beta.1");
    EXPECT_EQ(json::to_json_text(h.tech("petit-phare")),
              R"({"launcher_version":"1.4.0betahomealice","os":"linux","os_version":"linux-debian",)"
              R"("arch":"x64","channel":"linux","game_version":"1.2.3-beta.1"})");
    EXPECT_EQ(json::to_json_text(h.tech("brume")),
              R"({"launcher_version":"1.4.0betahomealice","os":"linux","os_version":"linux-debian",)"
              R"("arch":"x64","channel":"linux"})")
        << "a game that is not installed has no version";
}

// The launcher version is cut to 32 characters, so the "x" after forty sevens is gone. The system
// version loses its leading spaces and keeps "linux-" with 32 of the 40 letters, 38 characters in
// all.
TEST(FeedbackTechInfo, EachMemberKeepsItsOwnCharactersAndLength) {
    FeedbackHarness h(std::string(40, '7') + "x", "v1");
    auto tech = feedback_tech_info(*h.live.engine, "petit-phare", [] {
        return sysinfo::OsInfo{"  linux-" + std::string(40, 'd') + "é!", 0, "x86_64"};
    });
    EXPECT_EQ(json::get_json_str(tech, "launcher_version"), std::string(32, '7'));
    EXPECT_EQ(json::get_json_str(tech, "os_version"), "linux-" + std::string(32, 'd'));
    EXPECT_FALSE(json::get_json_field(tech, "game_version")) << "not a version";

    // Texts that are blank leave their member out instead of sending an empty one.
    FeedbackHarness empty("   ");
    auto bare = feedback_tech_info(*empty.live.engine, std::nullopt, [] { return sysinfo::OsInfo{"  ", 0, "x86_64"}; });
    EXPECT_EQ(json::to_json_text(bare), R"({"os":"linux","arch":"x64","channel":"linux"})");
}

// Each row breaks one member, and the reply must name exactly that one. The short texts mark lower
// limits: a title of 3 characters and a description of 9 are refused. Optional members may be
// missing, but when present they need the right type and form.
TEST(SubmitFeedback, BadMembersAreRefusedByNameAndNothingIsSent) {
    const struct {
        std::string request;
        const char* field;
    } cases[] = {
        {R"({"kind":"Bug","category":"launcher_bug","title":"Plante","description":"Le lanceur se ferme."})", "kind"},
        {R"({"category":"launcher_bug","title":"Plante","description":"Le lanceur se ferme."})", "kind"},
        {R"({"kind":"bug","category":"launcher_bugs","title":"Plante","description":"Le lanceur se ferme."})",
         "category"},
        {request(R"(,"game_id":42)"), "game_id"},
        {request(R"(,"game_id":"Petit-Phare")"), "game_id"},
        {request(R"(,"game_id":["petit-phare"])"), "game_id"},
        {R"({"kind":"bug","category":"other","title":"Pla","description":"Le lanceur se ferme."})", "title"},
        {R"({"kind":"bug","category":"other","title":"Plante\nsouvent","description":"Le lanceur se ferme."})",
         "title"},
        {R"({"kind":"bug","category":"other","title":"Plante","description":"Trop cour"})", "description"},
        {R"({"kind":"bug","category":"other","title":"Plante"})", "description"},
        {request(R"(,"steps":5)"), "steps"},
        {request(R"(,"expected":")" + std::string(1501, 'e') + R"(")"), "expected"},
        {request(R"(,"nickname":"deux\nlignes")"), "nickname"},
        {request(R"(,"email":"marin@phare")"), "email"},
        {request(R"(,"email":"m@")"), "email"},
    };
    for (const auto& c : cases) {
        // A new harness for each row, so that the empty call list speaks for this row alone.
        FeedbackHarness h;
        EXPECT_EQ(h.submit(c.request), invalid(c.field)) << c.request;
        EXPECT_TRUE(h.client->calls().empty()) << c.request;
    }
}

TEST(SubmitFeedback, SwitchedOffFeedbackIsRefusedBeforeAnyMemberIsRead) {
    FeedbackHarness h;
    engine::CommunityDocument document;
    document.enabled.ratings = true;
    // The lock is a temporary that ends with this statement, so it is free again when the
    // submission needs the engine.
    h.live.engine->lock()->community_document = document;

    // An empty request would fail for its missing kind, so "disabled" shows that the switch is
    // checked first. The other tests set no document and still get their feedback sent.
    EXPECT_EQ(h.submit("{}"), R"({"ok":false,"error":{"code":"disabled","message":"","fields":{}}})");
    EXPECT_TRUE(h.client->calls().empty());

    h.live.engine->lock()->community_document->enabled.feedback = true;
    h.client->push_status(200, R"({"reference":"KV-00042"})");
    EXPECT_EQ(h.submit(request("")), R"({"ok":true,"reference":"KV-00042"})");
}

// A reference is "KV-" in capitals followed by 5 to 12 digits. Anything else, even an answer that
// is empty or not JSON, is still a success with a null reference, because the status already says
// that the feedback arrived.
TEST(SubmitFeedback, OnlyAWellFormedReferenceIsPassedOn) {
    const struct {
        std::string answer;
        std::string reference;
    } cases[] = {
        {R"({"reference":"KV-12345"})", R"("KV-12345")"},
        {R"({"reference":"KV-123456789012"})", R"("KV-123456789012")"},
        {R"({"reference":"KV-1234"})", "null"},
        {R"({"reference":"KV-1234567890123"})", "null"},
        {R"({"reference":"KV-12a45"})", "null"},
        {R"({"reference":"kv-12345"})", "null"},
        {R"({"reference":12345})", "null"},
        {R"({"id":"KV-12345"})", "null"},
        {"merci", "null"},
        {"", "null"},
    };
    for (const auto& c : cases) {
        FeedbackHarness h;
        h.client->push_status(201, c.answer);
        EXPECT_EQ(h.submit(request("")), R"({"ok":true,"reference":)" + c.reference + "}") << c.answer;
    }
}

// Values other than true are not an error: the feedback is still sent once, without the technical
// part.
TEST(SubmitFeedback, TheTechnicalPartGoesOnlyWhenAskedWithTrue) {
    const struct {
        const char* include;
        bool sent;
    } cases[] = {{"true", true}, {R"("true")", false}, {"1", false}, {"false", false}, {"null", false}};
    for (const auto& c : cases) {
        FeedbackHarness h;
        h.client->push_status(200, "{}");
        (void)h.submit(request(std::string(R"(,"game_id":"petit-phare","include_tech":)") + c.include));
        ASSERT_EQ(h.client->calls().size(), 1u);
        auto body = parse(h.client->calls()[0].body);
        const JsonValue* tech = json::get_json_field(body, "tech");
        EXPECT_EQ(tech != nullptr, c.sent) << c.include;
        if (tech) {
            // Shows that the game named in the request is the one whose version is looked up.
            EXPECT_EQ(json::get_json_str(*tech, "game_version"), "1.2.3-beta.1");
        }
    }
}

}  // namespace
}  // namespace korvendil::engine_community
