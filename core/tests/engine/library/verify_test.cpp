/*
 * Checks how a game's files are compared with its install record, and how the outcome reaches the
 * engine's set of broken games, the returned view and the events. The fixture installs one game,
 * lanterne, in a memory-backed folder; tests then damage its files or its record and call
 * verify_game again. The last test covers refresh_broken_games, which works out the whole set anew
 * from the installed library.
 */
#include "engine/library/verify.hpp"

#include <gtest/gtest.h>

#include "engine/layout.hpp"
#include "library_fixture.hpp"
#include "manifest/test_manifest.hpp"

namespace korvendil::engine {
namespace {

namespace fs = std::filesystem;
using korvendil::testing::read_file;
using korvendil::testing::write_file;
using testing::LibraryEngine;

class VerifyGame : public ::testing::Test {
protected:
    fs::path folder() const { return games_dir(setup.config().data_dir) / "lanterne"; }
    fs::path record() const { return install_record_path(setup.config().config_dir, "lanterne"); }
    std::string state_of(const json::JsonValue& view) const { return std::string(*json::get_json_str(view, "state")); }

    // Must stay declared before engine: members are initialised in this order, and engine is built
    // from setup. Destruction runs the other way, so the engine goes first.
    LibraryEngine setup{korvendil::testing::TempDir::Place::memory};
    std::shared_ptr<Engine> engine = setup.make(setup.state_with_games({"lanterne"}));
};

TEST_F(VerifyGame, FindsAnIntactGameAndTakesItOutOfBroken) {
    // The mark is set by hand on an intact game, so its absence afterwards can only come from the
    // check. The temporary from lock() ends with the statement, before verify_game runs.
    engine->lock()->broken.insert("lanterne");
    const auto view = verify_game(*engine, "lanterne");
    ASSERT_TRUE(view) << view.error().message;
    EXPECT_EQ(state_of(*view), "installed");
    EXPECT_FALSE(engine->lock()->broken.contains("lanterne"));
    const auto events = setup.events.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, 2u);
    EXPECT_TRUE(json::json_values_equal(events[0].second, *view));
}

TEST_F(VerifyGame, MarksTheGameBrokenForEveryKindOfDamage) {
    const std::string good_record = read_file(record());
    // Starts from the intact text each time, so edits never pile up. If the searched text is not
    // in the record, find gives npos and replace throws, so a case cannot pass without its damage.
    const auto replace_in_record = [&](std::string_view from, std::string_view to) {
        std::string text = good_record;
        text.replace(text.find(from), from.size(), to);
        write_file(record(), text);
    };
    struct Case {
        const char* label;
        std::function<void()> damage;
    } cases[] = {
        {"same size, other content", [&] { write_file(folder() / "data/sons/vent.ogg", "OggS VENT"); }},
        {"missing file", [&] { fs::remove(folder() / "LISEZMOI.txt"); }},
        {"a folder in place of a file", [&] {
             fs::remove(folder() / "LISEZMOI.txt");
             fs::create_directory(folder() / "LISEZMOI.txt");
         }},
        {"longer file", [&] { write_file(folder() / "LISEZMOI.txt", "Bonne partie !\n\n"); }},
        {"size written as a float", [&] { replace_in_record(",15,", ",15.0,"); }},
        {"upper-case digest", [&] {
             // Finds the first digit of the digest: the comma before 15 is at p, the opening quote
             // at p + 4, the digest at p + 5. The loop then covers the 64 hexadecimal digits of a
             // SHA-256.
             const auto at = good_record.find("\"", good_record.find(",15,") + 4) + 1;
             std::string text = good_record;
             for (std::size_t i = at; i < at + 64; ++i) text[i] = static_cast<char>(std::toupper(text[i]));
             write_file(record(), text);
         }},
        {"entry of two elements", [&] { replace_in_record(R"(["LISEZMOI.txt",15,)", R"(["LISEZMOI.txt",)"); }},
        {"no files member", [&] { write_file(record(), R"({"release_id":"01HQ3K5V8W9X2Y4Z6A7B8C9D0E"})"); }},
        {"record that is no JSON", [&] { write_file(record(), "{\"files\": ["); }},
        {"missing record", [&] { fs::remove(record()); }},
    };
    for (const auto& c : cases) {
        (void)setup.state_with_games({"lanterne"});  // rewrites the files and the record
        // Also clears the broken mark left by the case before; the next line proves it, so the
        // mark found after the damage belongs to this case.
        ASSERT_TRUE(verify_game(*engine, "lanterne")) << c.label;
        ASSERT_FALSE(engine->lock()->broken.contains("lanterne")) << c.label << ": intact before the damage";
        c.damage();
        const auto view = verify_game(*engine, "lanterne");
        ASSERT_TRUE(view) << c.label;
        EXPECT_EQ(state_of(*view), "broken") << c.label;
        EXPECT_TRUE(engine->lock()->broken.contains("lanterne")) << c.label;
        // One case leaves a folder named LISEZMOI.txt, which would stand in the way when the files
        // are written again.
        fs::remove_all(folder());
    }
}

TEST_F(VerifyGame, AnExtraFileOrAnEmptyListStaysIntact) {
    write_file(folder() / "sauvegarde.dat", "partie");
    EXPECT_EQ(state_of(*verify_game(*engine, "lanterne")), "installed");
    write_file(record(), R"({"release_id":"01HQ3K5V8W9X2Y4Z6A7B8C9D0E","files":[]})");
    // With no file listed there is nothing to compare, so even a game whose folder is gone counts
    // as installed.
    fs::remove_all(folder());
    EXPECT_EQ(state_of(*verify_game(*engine, "lanterne")), "installed");
}

// The capital letter makes the first id invalid in itself; the second is well formed but names no
// installed game. Neither refusal sends an event.
TEST_F(VerifyGame, RefusesBadIdsAndGamesNotInstalled) {
    EXPECT_EQ(verify_game(*engine, "Lanterne").error(), (CoreError{"identifiant de jeu invalide", ErrorKind::invalid_path}));
    EXPECT_EQ(verify_game(*engine, "brume").error(), (CoreError{"jeu non installé", ErrorKind::not_installed}));
    EXPECT_TRUE(setup.events.events().empty());
}

TEST_F(VerifyGame, RefreshBrokenGamesUsesTheManifestAndTheProgram) {
    auto state = setup.state_with_games({"brume", "lanterne", "zephyr", "orage"});
    state.library.games.at("brume").manifest = "{pas un manifeste";
    state.library.games.at("zephyr").manifest =
        manifest::testing::manifest_with(R"("platform":"linux-x64")", R"("platform":"windows-x64")");
    fs::remove(games_dir(setup.config().data_dir) / "orage/bin/lanterne.x86_64");
    // Neither name may survive: lanterne is intact and inconnu is not in the library. The result
    // replaces the old set, leaving brume (unreadable manifest), zephyr (manifest for another
    // platform) and orage (program file gone).
    state.broken = {"lanterne", "inconnu"};
    engine = setup.make(std::move(state));

    refresh_broken_games(*engine);
    EXPECT_EQ(engine->lock()->broken, (std::set<std::string>{"brume", "orage", "zephyr"}));
}

}  // namespace
}  // namespace korvendil::engine
