// The game commands through the dispatch against an engine whose catalogue
// comes from the test service. No job worker runs, so queued tasks stay queued.
#include <filesystem>

#include "commands/game_commands.hpp"
#include "commands_fixture.hpp"
#include "engine/install/worker.hpp"

namespace korvendil::commands_test {
namespace {

// Calls the game commands by name with JSON arguments and compares each answer with the engine's
// state, the announced game changes, the window's minimise count and the programs started. The
// tests that load a catalogue do so before their first command, because an install needs a release
// to offer. Tests that need a game on disk go through the helper below, which queues the install
// and then runs that task itself. Refusals are compared by code and French message, so changing
// either in the engine shows up here.
class GameCommands : public CommandsTest {
protected:
    // Installs the served release of "lanterne" through the command and the job worker's pass.
    void install_lanterne() {
        // The same object is served and then loaded as the catalogue entry, so the release the
        // engine reads about is the one the service holds. Both must be in place before the task
        // runs.
        auto game = offered("lanterne");
        test_service::serve_release(service(), *game.release);
        load_catalog({game});
        ASSERT_TRUE(call("install_game", R"({"game_id":"lanterne"})").ok);
        ASSERT_TRUE(engine::run_next_task(*engine_));
    }
};

// A reply without a state yields an empty string, which fails the comparison in the test instead
// of reading an empty optional.
std::string state_of(const Answer& answer) { return json::copy_json_str(answer.value, "state").value_or(""); }
std::string phase_of(const Answer& answer) {
    const json::JsonValue* task = json::get_json_field(answer.value, "task");
    return task ? json::copy_json_str(*task, "phase").value_or("") : "";
}

TEST_F(GameCommands, QueuePauseResumeAndCancelAnswerTheViewTheyAnnounce) {
    load_catalog({offered("lanterne")});
    struct Step {
        const char* command;
        const char* state;
        const char* phase;
    };
    // The steps share one game and run in order, each starting from the state the previous one
    // left. The cancel step shows that the two columns differ: the game is back to not_installed
    // while its view still carries the task with phase cancelled.
    const Step steps[] = {
        {"install_game", "queued", "queued"},
        {"install_game", "queued", "queued"},  // the queued task is answered, not doubled
        {"pause_task", "paused", "paused"},
        {"install_game", "queued", "queued"},  // install of a paused game resumes it
        {"pause_task", "paused", "paused"},
        {"resume_task", "queued", "queued"},
        {"cancel_task", "not_installed", "cancelled"},
        {"resume_task", "queued", "queued"},  // resume without a task queues a new one
    };
    for (const auto& step : steps) {
        // Announcements pile up over the loop, so the count before the call is what proves that
        // this step added exactly one. That includes the second install, which finds the task
        // already queued.
        std::size_t before = game_changes().size();
        auto answer = call(step.command, R"({"game_id":"lanterne"})");
        ASSERT_TRUE(answer.ok) << step.command << " " << text(answer.value);
        EXPECT_EQ(state_of(answer), step.state) << step.command;
        EXPECT_EQ(phase_of(answer), step.phase) << step.command;
        // The view of the reply is the one announced before it, keys sorted.
        auto changes = game_changes();
        ASSERT_EQ(changes.size(), before + 1) << step.command;
        EXPECT_EQ(text(answer.value), text(main::to_shell_json(changes.back()))) << step.command;
        // The twelve characters are the opening brace, the quoted key, the colon and the opening
        // quote of the value, so game_id must be the first key.
        EXPECT_EQ(text(answer.value).substr(0, 12), "{\"game_id\":\"") << step.command;
    }
    // Eight commands, among them three installs and a resume after a cancel, still leave a single
    // task for the game.
    EXPECT_EQ(engine_->lock()->tasks.size(), 1u);
}

// Having nothing to pause or cancel is no error: the answer is ok with the unchanged view. Unlike
// the steps of the test above, no change is announced.
TEST_F(GameCommands, PauseAndCancelOfAGameWithoutTaskAnswerItsViewSilently) {
    load_catalog({offered("lanterne")});
    for (auto command : {"pause_task", "cancel_task"}) {
        auto answer = call(command, R"({"game_id":"lanterne"})");
        ASSERT_TRUE(answer.ok);
        EXPECT_EQ(state_of(answer), "not_installed");
    }
    EXPECT_TRUE(game_changes().empty());
}

TEST_F(GameCommands, RefusalsCarryTheEngineCodeAndMessage) {
    // The second game is in the catalogue but has no release, so its refusal comes from the
    // missing version and not from an unknown id.
    load_catalog({offered("lanterne"), {"sans-version", "Sans version", std::nullopt, {}, ""}});
    struct Case {
        const char* command;
        const char* game_id;
        const char* code;
        const char* message;
    };
    // An uppercase letter or a space makes an id invalid for install, pause and track_view.
    // open_game_folder answers not_installed even for "Pas Valide", so a malformed id gets no code
    // of its own there. A well-formed but unknown id is refused like a game without a version.
    const Case cases[] = {
        {"install_game", "Lanterne", "invalid_path", "identifiant de jeu invalide"},
        {"install_game", "sans-version", "server", "aucune version disponible pour ce jeu"},
        {"resume_task", "inconnu", "server", "aucune version disponible pour ce jeu"},
        {"pause_task", "a b", "invalid_path", "identifiant de jeu invalide"},
        {"launch_game", "lanterne", "not_installed", "jeu non installé"},
        {"uninstall_game", "lanterne", "not_installed", "jeu non installé"},
        {"verify_game", "lanterne", "not_installed", "jeu non installé"},
        {"open_game_folder", "lanterne", "not_installed", "jeu non installé"},
        {"open_game_folder", "Pas Valide", "not_installed", "jeu non installé"},
        {"track_view", "Lanterne", "invalid_path", "identifiant de jeu invalide"},
    };
    for (const auto& c : cases) {
        auto answer = call(c.command, json::make_json_object({{"game_id", json::make_json_string(c.game_id)}}));
        EXPECT_FALSE(answer.ok) << c.command << " " << c.game_id;
        EXPECT_EQ(code_of(answer), c.code) << c.command << " " << c.game_id;
        EXPECT_EQ(message_of(answer), c.message) << c.command << " " << c.game_id;
    }
    EXPECT_EQ(shell_->minimized.load(), 0);  // a refused launch leaves the window alone
    EXPECT_TRUE(started_.commands().empty());
}

// An id missing from the catalogue is accepted as long as it is well formed; the table above shows
// a malformed one being refused.
TEST_F(GameCommands, TrackViewAnswersNullForKnownAndUnknownGames) {
    load_catalog({offered("lanterne")});
    for (auto game_id : {"lanterne", "jamais-vu"}) {
        auto answer = call("track_view", json::make_json_object({{"game_id", json::make_json_string(game_id)}}));
        EXPECT_TRUE(answer.ok) << game_id;
        EXPECT_TRUE(answer.value.is_null());
    }
    EXPECT_TRUE(game_changes().empty());
}

TEST_F(GameCommands, OpenGameFolderOpensTheInstalledFolderOrSaysItIsGone) {
    auto folder = dir_.path() / "data" / "Games" / "lanterne";
    std::filesystem::create_directories(folder);
    {
        // The game is written straight into the library, with no install task. The block ends the
        // hold on the state before the command looks the game up in it.
        auto state = engine_->lock();
        store::InstalledGame game;
        game.game_id = "lanterne";
        game.install_dir = folder;
        state->library.games.emplace("lanterne", game);
    }
    auto opened = call("open_game_folder", R"({"game_id":"lanterne"})");
    ASSERT_TRUE(opened.ok) << text(opened.value);
    EXPECT_TRUE(opened.value.is_null());
    auto started = started_.commands();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, "xdg-open");
    // The path must arrive whole as the only argument.
    EXPECT_EQ(started[0].arguments, std::vector<std::string>{folder.string()});

    // The library still lists the game, so the code is invalid_path and not not_installed.
    std::filesystem::remove_all(folder);
    auto gone = call("open_game_folder", R"({"game_id":"lanterne"})");
    EXPECT_EQ(code_of(gone), "invalid_path");
    EXPECT_EQ(message_of(gone), "dossier introuvable");

    // The folder is put back first, so that the only thing left to fail is starting the program.
    // Only the fixed start of the message is compared.
    std::filesystem::create_directories(folder);
    started_.fail_starts();
    auto refused = call("open_game_folder", R"({"game_id":"lanterne"})");
    EXPECT_EQ(code_of(refused), "io");
    EXPECT_TRUE(message_of(refused).starts_with("ouverture du dossier : ")) << message_of(refused);
}

TEST_F(GameCommands, LaunchMinimisesTheWindowOnlyAfterASuccessfulLaunchWhenAsked) {
    install_lanterne();
    ASSERT_EQ(call("verify_game", R"({"game_id":"lanterne"})").value.as_object()->size(), 4u);

    auto launched = call("launch_game", R"({"game_id":"lanterne"})");
    ASSERT_TRUE(launched.ok) << text(launched.value);
    EXPECT_EQ(state_of(launched), "running");
    EXPECT_EQ(text(launched.value), text(main::to_shell_json(game_changes().back())));
    EXPECT_EQ(shell_->minimized.load(), 0);  // minimize_on_launch is off

    auto again = call("launch_game", R"({"game_id":"lanterne"})");
    EXPECT_EQ(code_of(again), "game_running");
    EXPECT_EQ(message_of(again), "le jeu est déjà en cours d'exécution");
    auto uninstall = call("uninstall_game", R"({"game_id":"lanterne"})");
    EXPECT_EQ(code_of(uninstall), "game_running");

    // Without this the next launch would be answered game_running, as the one above was.
    engine_->lock()->running.clear();  // as the session tracker does once the game ended
    ASSERT_TRUE(call("update_settings", R"({"patch":{"minimize_on_launch":true}})").ok);
    ASSERT_TRUE(call("launch_game", R"({"game_id":"lanterne"})").ok);
    EXPECT_EQ(shell_->minimized.load(), 1);
    // The game is running again, so this launch is refused and the count stays at 1, although the
    // setting is now on.
    auto refused = call("launch_game", R"({"game_id":"lanterne"})");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(shell_->minimized.load(), 1);

    engine_->lock()->running.clear();
    auto removed = call("uninstall_game", R"({"game_id":"lanterne"})");
    ASSERT_TRUE(removed.ok) << text(removed.value);
    // The key stays in the view with a null value after the uninstall; it is not dropped.
    EXPECT_TRUE(json::get_json_field(removed.value, "installed")->is_null());
    EXPECT_EQ(text(removed.value), text(main::to_shell_json(game_changes().back())));
}

TEST_F(GameCommands, VerifyReportsAnAlteredFileAsBrokenWithoutRejecting) {
    install_lanterne();
    auto intact = call("verify_game", R"({"game_id":"lanterne"})");
    ASSERT_TRUE(intact.ok);
    EXPECT_EQ(state_of(intact), "installed");

    // The hold on the state lasts only for this statement, and the joined path is a new object, so
    // it stays valid afterwards.
    auto program = engine_->lock()->library.games.at("lanterne").install_dir / "bin" / "lanterne";
    // Append mode keeps the installed bytes and adds to them, so both the size and the content
    // differ from the release. Closing the file flushes the change before verify_game reads it.
    std::FILE* file = std::fopen(program.c_str(), "ab");
    ASSERT_NE(file, nullptr);
    std::fputs("altéré", file);
    std::fclose(file);
    auto broken = call("verify_game", R"({"game_id":"lanterne"})");
    // Damage is a result of the check, not a failure of the command: the answer is ok, its state
    // is broken, and the same view is announced.
    ASSERT_TRUE(broken.ok);
    EXPECT_EQ(state_of(broken), "broken");
    EXPECT_EQ(text(broken.value), text(main::to_shell_json(game_changes().back())));
}

}  // namespace
}  // namespace korvendil::commands_test
