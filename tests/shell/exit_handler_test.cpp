// Exit handling over an engine without threads: pause requests, the shutdown
// flag, the statistics session closed and saved, and the presence wait.
#include <gtest/gtest.h>

#include "log/log.hpp"
#include "main/exit_handler.hpp"
#include "telemetry/context.hpp"
#include "telemetry/session_ops.hpp"
#include "testing/engine/engine_fixture.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::main {
namespace {

using engine::testing::EventRecorder;
using engine::testing::ManualTime;

// The info line expected when the presence wait ends without a confirmed close. It holds the word
// "présence", which the confirmed case checks is absent from the log.
constexpr const char* kUnconfirmed = "présence : fermeture non confirmée (le serveur l'oubliera)";

// An engine with one running task, one task already told to cancel, and two statistics sessions.
// The launcher session is opened first and the game session pushed after it, so the tests find
// them at indexes 0 and 1.
struct ExitFixture : ::testing::Test {
    test::TempDir dir;
    ManualTime time;
    EventRecorder events;
    std::shared_ptr<engine::Engine> engine;
    std::shared_ptr<AppState> app;

    void SetUp() override {
        engine::EngineState state;
        state.progress.emplace("lanterne", engine::new_task_progress(time.mono()));
        state.progress.emplace("brume", engine::new_task_progress(time.mono()));
        // The control value starts at cancel so that a test can see the exit steps overwrite it
        // with a pause.
        state.progress.at("brume").control->store(engine::kTaskCancel);
        engine = engine::testing::test_engine(dir.path(), std::move(state), time, events);
        app = std::make_shared<AppState>();
        app->engine = engine;
        telemetry::LockedTelemetry locked(*engine->telemetry);
        telemetry::open_launcher_session(locked, time.unix_now());
        telemetry::SessionRecord game;
        game.id = std::string(32, 'b');
        game.kind = "game";
        game.game_id = "lanterne";
        locked.state().sessions.push_back(game);
    }
};

TEST_F(ExitFixture, PausesRunningTasksAndStopsTheEngine) {
    run_exit_steps(app);
    auto state = engine->lock();
    EXPECT_TRUE(state->shutdown);
    EXPECT_EQ(state->progress.at("lanterne").control->load(), engine::kTaskPause);
    EXPECT_EQ(state->progress.at("brume").control->load(), engine::kTaskPause) << "a pause, never a cancel";
    EXPECT_TRUE(engine->catalog_wake.is_set()) << "the catalogue thread wakes and ends";
}

TEST_F(ExitFixture, ClosesTheLauncherSessionAndMarksGameSessions) {
    time.advance(std::chrono::seconds(90));
    // With T as the opening time this is T + 90 seconds. The presence wait then takes two more
    // seconds, so a time read after it would not match the end expected below.
    const std::uint64_t exit_time = time.unix_now();  // read once, before the presence wait
    run_exit_steps(app);
    telemetry::LockedTelemetry locked(*engine->telemetry);
    const auto& state = locked.state();
    EXPECT_TRUE(state.stop);
    EXPECT_FALSE(state.tracker);
    ASSERT_EQ(state.sessions.size(), 2u);
    EXPECT_EQ(state.sessions[0].state, "closed");
    EXPECT_EQ(state.sessions[0].end, "normal");
    EXPECT_EQ(state.sessions[0].ended_at, exit_time);
    // The game session is not ended with the launcher: it takes the exit time as its last update,
    // gains the launcher_exited mark and keeps its state.
    EXPECT_EQ(state.sessions[1].updated_at, exit_time);
    EXPECT_EQ(state.sessions[1].state, "open") << "a game session stays open";
    EXPECT_TRUE(state.sessions[1].launcher_exited);
    std::string queue = test::read_file(engine->config.config_dir / "telemetry-queue.json");
    EXPECT_NE(queue.find("\"closed\""), std::string::npos) << queue;
}

TEST_F(ExitFixture, StatisticsOffOnlySetTheStopFlag) {
    {
        // The inner block gives the telemetry back before run_exit_steps, which works on the same
        // object.
        telemetry::LockedTelemetry locked(*engine->telemetry);
        locked.state().enabled = false;
    }
    run_exit_steps(app);
    telemetry::LockedTelemetry locked(*engine->telemetry);
    EXPECT_TRUE(locked.state().stop);
    EXPECT_EQ(locked.state().sessions[0].state, "open");
    EXPECT_FALSE(std::filesystem::exists(engine->config.config_dir / "telemetry-queue.json"));
}

TEST_F(ExitFixture, WaitsForThePresenceCloseAtMostTwoSeconds) {
    log::LogCapture log;
    const auto before = time.mono();
    run_exit_steps(app);
    // Nothing confirms the close in this test, so the wait runs to its limit. An exact comparison
    // is possible because the wait is measured on the manual clock, not on real time.
    EXPECT_EQ(time.mono() - before, std::chrono::milliseconds(2000));
    EXPECT_TRUE(log.contains(log::LogLevel::info, kUnconfirmed));
    EXPECT_TRUE(log.contains(log::LogLevel::info, "KORVENDIL s'arrête"));
    EXPECT_TRUE(engine->presence_wake.is_set()) << "the presence loop is woken to send its closing message";
}

TEST_F(ExitFixture, AConfirmedPresenceCloseLogsNothingAboutPresence) {
    // The close is confirmed before the exit steps start, so they have nothing to wait for and no
    // reason to write the unconfirmed line.
    engine->presence_wake.set_closed();
    log::LogCapture log;
    run_exit_steps(app);
    EXPECT_FALSE(log.contains(log::LogLevel::info, "présence"));
    EXPECT_TRUE(log.contains(log::LogLevel::info, "KORVENDIL s'arrête"));
}

TEST(ExitHandler, ActsOnTheExitEventOnly) {
    ManagedState state;  // no AppState: the setup step never registered one
    log::LogCapture log;
    on_run_event(state, platform::RunEvent::exit_requested);
    EXPECT_TRUE(log.records().empty());
    on_run_event(state, platform::RunEvent::exit);
    // Without an AppState there are no tasks or sessions to act on, yet the exit event still
    // writes its stop line, and that is the sole record.
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0].message, "KORVENDIL s'arrête");
    EXPECT_EQ(log.records()[0].target, "korvendil");
}

}  // namespace
}  // namespace korvendil::main
