/*
 * Uninstalls games from a real temporary library and checks what goes, what stays and in which
 * order refusals are decided. A successful uninstall_game removes the folder, the install record
 * and the library entry, saves library.json, updates telemetry and sends one event with the view
 * it returns. The security record outlives the game, so that an older revision is still refused
 * later. The other tests cover folders that are missing, replaced by a link or a file, or outside
 * the library, and a library.json that cannot be written.
 */
#include "engine/library/uninstall.hpp"

#include <gtest/gtest.h>

#include "engine/install/pipeline_checks.hpp"
#include "engine/layout.hpp"
#include "library_fixture.hpp"
#include "log/log.hpp"
#include "manifest/manifest.hpp"
#include "manifest/test_manifest.hpp"
#include "telemetry/context.hpp"

namespace korvendil::engine {
namespace {

namespace fs = std::filesystem;
using korvendil::testing::write_file;
using testing::LibraryEngine;

// Both games are really on disk, so each test can uninstall lanterne and use brume to show that
// nothing else was touched.
class UninstallGame : public ::testing::Test {
protected:
    fs::path folder(const std::string& id) const { return games_dir(setup.config().data_dir) / id; }
    fs::path record(const std::string& id) const { return install_record_path(setup.config().config_dir, id); }

    LibraryEngine setup{korvendil::testing::TempDir::Place::memory};
    std::shared_ptr<Engine> engine = setup.make(setup.state_with_games({"brume", "lanterne"}));
};

TEST_F(UninstallGame, DeletesTheFolderTheRecordAndTheEntryButKeepsTheSecurityRecord) {
    {
        // Gives the game traces in other parts of the state, a broken mark and a finished task,
        // because removing the library entry alone would leave them behind.
        auto state = engine->lock();
        state->broken.insert("lanterne");
        state->finished["lanterne"] = TaskRecord{.game_id = "lanterne", .kind = "update", .phase = "failed"};
    }
    std::vector<log::LogRecord> logged;
    auto previous = log::set_log_sink([&](const log::LogRecord& r) { logged.push_back(r); });
    const auto view = uninstall_game(*engine, "lanterne");
    // The earlier sink is put back before the first check that can end the test, since the
    // temporary one writes to a local vector.
    log::set_log_sink(previous);
    ASSERT_TRUE(view) << view.error().message;

    EXPECT_TRUE(json::get_json_field(*view, "installed")->is_null());
    EXPECT_TRUE(json::get_json_field(*view, "task")->is_null()) << "the finished task is dropped";
    EXPECT_FALSE(fs::exists(folder("lanterne")));
    EXPECT_FALSE(fs::exists(record("lanterne")));
    EXPECT_TRUE(fs::exists(folder("brume")));
    {
        auto state = engine->lock();
        EXPECT_FALSE(state->library.games.contains("lanterne"));
        EXPECT_FALSE(state->broken.contains("lanterne"));
        // The mark that an uninstall is under way must be gone, or a later operation on this game
        // would be refused as busy.
        EXPECT_FALSE(state->uninstalling.contains("lanterne"));
        // Revision 7 is the highest seen for this game and is kept without the game;
        // KeepsRefusingAnOlderRevisionAfterwards depends on it.
        EXPECT_EQ(state->library.security.at("lanterne").max_revision, 7u);
        auto on_disk = store::read_library_file(setup.config().config_dir / "library.json");
        ASSERT_TRUE(on_disk.is_loaded());
        EXPECT_EQ(*on_disk.value(), state->library);
    }
    {
        std::lock_guard lock(engine->telemetry->mutex);
        // One of the two games is left, and the telemetry count must follow at once.
        EXPECT_EQ(engine->telemetry->state.games_installed, 1u);
    }
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back().message, "jeu désinstallé : lanterne");
    EXPECT_EQ(logged.back().target, "korvendil_core::engine");
    ASSERT_EQ(setup.events.count(2), 1u);
    // Listeners receive the same view as the caller, so both see the game as not installed.
    EXPECT_TRUE(json::json_values_equal(setup.events.events().back().second, *view));
}

// Several cases have two reasons to refuse and fix which one wins: running before busy, and busy
// before not installed. With a library move under way, zephyr is therefore busy even though it was
// never installed.
TEST_F(UninstallGame, RefusesInOrderAndDeletesNothing) {
    // Ends in the game's own id, so the refusal has to come from the location and not from a name
    // that does not match.
    const auto outside = setup.dir / "ailleurs" / "lanterne";
    struct Case {
        const char* label;
        const char* game;
        std::function<void(EngineState&)> arrange;
        CoreError error;
    } cases[] = {
        {"bad id", "Lanterne", [](EngineState&) {}, {"identifiant de jeu invalide", ErrorKind::invalid_path}},
        {"running before busy", "lanterne",
         [](EngineState& s) {
             s.running["lanterne"] = RunningGame{};
             s.tasks.push_back(TaskRecord{.game_id = "lanterne", .phase = "paused"});
         },
         {"le jeu est en cours d'exécution", ErrorKind::game_running}},
        {"paused download", "lanterne",
         [](EngineState& s) { s.tasks.push_back(TaskRecord{.game_id = "lanterne", .phase = "paused"}); },
         {"une opération est en cours pour ce jeu", ErrorKind::busy}},
        {"library change", "lanterne", [](EngineState& s) { s.library_move = true; },
         {"une opération est en cours pour ce jeu", ErrorKind::busy}},
        {"uninstall under way", "lanterne", [](EngineState& s) { s.uninstalling.insert("lanterne"); },
         {"une opération est en cours pour ce jeu", ErrorKind::busy}},
        {"change before not installed", "zephyr", [](EngineState& s) { s.library_move = true; },
         {"une opération est en cours pour ce jeu", ErrorKind::busy}},
        {"not installed", "zephyr", [](EngineState&) {}, {"jeu non installé", ErrorKind::not_installed}},
        {"folder outside the roots", "lanterne",
         [&](EngineState& s) { s.library.games.at("lanterne").install_dir = outside; },
         {"dossier d'installation inattendu : suppression refusée", ErrorKind::invalid_path}},
        {"folder of another game", "lanterne",
         [&](EngineState& s) { s.library.games.at("lanterne").install_dir = folder("brume"); },
         {"dossier d'installation inattendu : suppression refusée", ErrorKind::invalid_path}},
        {"a file in place of the folder", "lanterne",
         [&](EngineState&) {
             // This case changes the disk, which the reset in the loop does not undo, so it has to
             // stay last. The file left under the game's name also satisfies the check that the
             // path still exists.
             fs::rename(folder("lanterne"), setup.dir / "mis-de-cote");
             write_file(folder("lanterne"), "fichier");
         },
         {"le dossier du jeu n'est pas un dossier ordinaire", ErrorKind::invalid_path}},
    };
    write_file(outside / "document.txt", "à moi");
    const auto original = engine->lock()->library;
    for (const auto& c : cases) {
        {
            // Restores the library and clears every mark before arranging the next case. The block
            // ends the lock before uninstall_game needs the state.
            auto state = engine->lock();
            state->library = original;
            state->running.clear();
            state->tasks.clear();
            state->uninstalling.clear();
            state->library_move = false;
            c.arrange(*state);
        }
        const auto reply = uninstall_game(*engine, c.game);
        ASSERT_FALSE(reply) << c.label;
        EXPECT_EQ(reply.error(), c.error) << c.label;
        EXPECT_TRUE(fs::exists(folder("brume"))) << c.label;
        EXPECT_TRUE(fs::exists(folder("lanterne"))) << c.label;
        EXPECT_TRUE(fs::exists(outside / "document.txt")) << c.label;
        // A refusal must come before the first deletion: if the record went while the folder
        // stayed, the game could no longer be verified.
        EXPECT_TRUE(fs::exists(record("lanterne"))) << c.label;
        EXPECT_TRUE(engine->lock()->library.games.contains("lanterne")) << c.label;
    }
    EXPECT_EQ(setup.events.count(2), 0u);
}

TEST_F(UninstallGame, KeepsRefusingAnOlderRevisionAfterwards) {
    ASSERT_TRUE(uninstall_game(*engine, "lanterne"));
    // Takes the test manifest and lowers its revision from 7 to 6. As 6 is below the kept maximum
    // of 7, the rollback check must refuse it even though the game is gone.
    const auto older = manifest::parse_manifest(
        manifest::testing::manifest_with(R"("revision":7)", R"("revision":6)"));
    ASSERT_TRUE(older);
    const auto refused = check_rollback(*older, engine->lock()->library.security.at("lanterne"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::rollback_rejected);
}

// A missing folder counts as already deleted; refusing here would leave an entry the user could
// never remove.
TEST_F(UninstallGame, SucceedsWhenTheFolderWasAlreadyDeletedByHand) {
    fs::remove_all(folder("lanterne"));
    ASSERT_TRUE(uninstall_game(*engine, "lanterne"));
    EXPECT_FALSE(engine->lock()->library.games.contains("lanterne"));
}

TEST_F(UninstallGame, RemovesOnlyALinkStandingForTheFolder) {
    const auto real = setup.dir / "vrai-dossier";
    // The game's files are moved out of the library and a link takes their place, as when a user
    // keeps a game on another disk.
    fs::rename(folder("lanterne"), real);
    fs::create_directory_symlink(real, folder("lanterne"));
    ASSERT_TRUE(uninstall_game(*engine, "lanterne"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder("lanterne"))));
    // Deleting through the link would have destroyed this file, so its presence shows that only
    // the link was removed.
    EXPECT_TRUE(fs::exists(real / "LISEZMOI.txt"));
}

TEST_F(UninstallGame, AFailedLibraryWriteIsReturnedAndTheRemovalStaysInMemory) {
    fs::create_directories(setup.config().config_dir / "library.json");  // a folder cannot be replaced by a file
    // Makes the folder non-empty, so it cannot be removed as an empty one to make room for the
    // file.
    write_file(setup.config().config_dir / "library.json" / "x", "");
    const auto reply = uninstall_game(*engine, "lanterne");
    ASSERT_FALSE(reply);
    // rfind with position 0 is a prefix test: the message must begin with this text, and the
    // system's own reason follows it.
    EXPECT_EQ(reply.error().message.rfind("enregistrement de l'état local : ", 0), 0u) << reply.error().message;
    auto state = engine->lock();
    // The game's files are already gone by then, so memory keeps the removal although the save
    // failed. The uninstalling mark is cleared on this path too, so the game is not left busy.
    EXPECT_FALSE(state->library.games.contains("lanterne"));
    EXPECT_FALSE(state->uninstalling.contains("lanterne"));
}

}  // namespace
}  // namespace korvendil::engine
