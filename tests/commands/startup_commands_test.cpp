// The start-up snapshot and the diagnostics through the dispatch.
#include "commands_fixture.hpp"
#include "updater/update_flow.hpp"

namespace korvendil::commands_test {
namespace {

using StartupCommands = CommandsTest;

// The member names in the order the object holds them, unsorted, so that callers can check the
// order too. A value that is not an object gives an empty list.
std::vector<std::string> keys_of(const json::JsonValue& value) {
    std::vector<std::string> keys;
    if (const auto* members = value.as_object())
        for (const auto& member : *members) keys.push_back(member.key);
    return keys;
}

// The snapshot must be complete even when no catalogue was ever loaded, so that the page finds
// every member without testing for it.
TEST_F(StartupCommands, BootstrapBeforeAnyCatalogueHoldsEveryMemberSorted) {
    auto answer = call("bootstrap");
    ASSERT_TRUE(answer.ok) << text(answer.value);
    // Comparing the two lists checks the names, their alphabetical order and the absence of any
    // further member.
    EXPECT_EQ(keys_of(answer.value),
              (std::vector<std::string>{"app_version", "catalog", "community", "edition", "games", "net", "news", "os",
                                        "presence", "settings", "system_locale", "updater"}));
    // Without a catalogue `catalog` is present and null, while `games` is an empty array and not
    // null.
    EXPECT_TRUE(json::get_json_field(answer.value, "catalog")->is_null());
    EXPECT_EQ(text(*json::get_json_field(answer.value, "games")), "[]");
    EXPECT_EQ(json::get_json_str(answer.value, "system_locale"), "fr-CA");
    EXPECT_EQ(json::get_json_str(answer.value, "edition"), "desktop");
    EXPECT_EQ(json::get_json_str(answer.value, "os"), "linux");
    EXPECT_EQ(json::get_json_str(answer.value, "app_version"), "1.4.0");
    // Compared with the status built from the same updater handle the dispatch uses, after the
    // same shell conversion.
    EXPECT_EQ(text(*json::get_json_field(answer.value, "updater")),
              text(main::to_shell_json(updater::updater_status_json(*state_.get<main::UpdaterHandle>()))));
    EXPECT_EQ(json::get_json_str(*json::get_json_field(answer.value, "updater"), "managed_by"), "manual");
    EXPECT_EQ(text(*json::get_json_field(answer.value, "presence")),
              text(main::to_shell_json(engine::presence_value_json(engine::unavailable_presence()))));
}

// The page may take its state from the snapshot or from the event, so `catalog`, `net` and `games`
// must read the same in both. A game is queued first to give the list a state worth comparing.
TEST_F(StartupCommands, BootstrapCarriesWhatCatalogUpdatedCarries) {
    load_catalog({offered("lanterne"), offered("phare", 2)});
    ASSERT_TRUE(call("install_game", R"({"game_id":"phare"})").ok);
    engine::emit_catalog_updated(*engine_);
    json::JsonValue event;
    // There is no break, so `event` ends as the latest catalogue event. It goes through the shell
    // conversion because the reply has that form already.
    for (auto& [kind, payload] : events_.events())
        if (kind == net::kEventCatalogUpdated) event = main::to_shell_json(payload);
    auto answer = call("bootstrap");
    ASSERT_TRUE(answer.ok);
    for (auto key : {"catalog", "net", "games"})
        EXPECT_EQ(text(*json::get_json_field(answer.value, key)), text(*json::get_json_field(event, key))) << key;
    // Both carry the engine's own document text: shared, neither copied nor read back.
    const auto held = engine_->lock()->catalog;
    for (const json::JsonValue* sent : {json::get_json_field(answer.value, "catalog"), json::get_json_field(event, "catalog")}) {
        // A member held as a parsed tree has no verbatim part and would fail here, before the next
        // line reads its owner.
        ASSERT_TRUE(sent && sent->as_verbatim());
        EXPECT_EQ(sent->as_verbatim()->owner, held->document.text);
    }
    // The verbatim text is placed in the reply as JSON, not as a quoted string: parsing the reply
    // again gives an ordinary object.
    EXPECT_TRUE(json::get_json_field(json::parse_json(text(answer.value)).value(), "catalog")->as_object());
    const auto& games = *json::get_json_field(answer.value, "games")->as_array();
    ASSERT_EQ(games.size(), 2u);
    // The games keep the catalogue's order, so the queued one comes second.
    EXPECT_EQ(json::get_json_str(games[0], "game_id"), "lanterne");
    EXPECT_EQ(json::get_json_str(games[1], "state"), "queued");
}

// A missing, null or false `refresh` must only report what is held, without contacting the
// service. With true, the catalogue is fetched before the answer is built.
TEST_F(StartupCommands, DiagnosticsAddTheShellMembersAndRefreshOnlyWhenAsked) {
    for (auto args : {"{}", R"({"refresh":null})", R"({"refresh":false})"}) {
        auto answer = call("get_diagnostics", args);
        ASSERT_TRUE(answer.ok) << args;
        // Null means that no refresh was attempted, which the empty request list below confirms
        // from the service's side.
        EXPECT_TRUE(json::get_json_field(answer.value, "last_attempt_at")->is_null()) << args;
    }
    EXPECT_TRUE(service().requests().empty());

    // The catalogue is offered only now, after the check for no requests; the refresh must find it
    // and report one game.
    service().add_file(test_service::kCatalogDocumentFile,
                       test_service::catalog_document(origin(), {offered("lanterne")}), "\"c1\"");
    auto refreshed = call("get_diagnostics", R"({"refresh":true})");
    ASSERT_TRUE(refreshed.ok);
    EXPECT_FALSE(json::get_json_field(refreshed.value, "last_attempt_at")->is_null());
    EXPECT_EQ(json::get_json_uint(refreshed.value, "catalog_games"), 1u);
    EXPECT_EQ(json::get_json_str(refreshed.value, "edition"), "desktop");
    EXPECT_EQ(json::get_json_str(refreshed.value, "distribution"), "korvendil.fr");
    EXPECT_EQ(json::get_json_str(refreshed.value, "package"), "appimage");
    EXPECT_EQ(text(*json::get_json_field(refreshed.value, "os")), R"({"arch":"x86_64","build":1200,"family":"linux-debian"})");
    auto keys = keys_of(refreshed.value);
    // The shell's own members, such as `edition` and `package`, must be merged into place and not
    // appended after the engine's.
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));

    // Makes the shell know no package kind, which must leave the member out of the next answer
    // altogether.
    context_.install_kind = [] { return std::optional<std::string>(); };
    auto unknown_kind = call("get_diagnostics");
    EXPECT_EQ(json::get_json_field(unknown_kind.value, "package"), nullptr);  // absent, not null
}

// A failed refresh still answers successfully. The failure shows only in the members: `online` is
// false, and both the attempt and the last error are filled in.
TEST_F(StartupCommands, ARefreshThatCannotReachTheServiceIsNoFailure) {
    engine_ = make_test_engine("https://127.0.0.1:9");
    // The commands take the engine from the managed state, so replacing the fixture's pointer
    // alone would leave them on the old one.
    state_.get<main::AppState>()->engine = engine_;
    auto answer = call("get_diagnostics", R"({"refresh":true})");
    ASSERT_TRUE(answer.ok) << text(answer.value);
    EXPECT_EQ(text(*json::get_json_field(answer.value, "online")), "false");
    EXPECT_FALSE(json::get_json_field(answer.value, "last_attempt_at")->is_null());
    EXPECT_FALSE(json::get_json_field(answer.value, "last_error")->is_null());
}

}  // namespace
}  // namespace korvendil::commands_test
