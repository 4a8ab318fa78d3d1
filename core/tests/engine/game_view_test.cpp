/*
 * Checks how the engine's tables become the view of one game, and how progress reports reach those
 * tables, the events and tasks.json. The view tests fill an EngineState directly and require the
 * single-game reading and the walk over many games to give the same JSON. The progress tests run
 * on an engine with a clock moved by hand, which decides when a report is also sent or saved.
 * Phase changes bypass that throttling, while stage changes only touch the progress entry.
 */
#include "engine/game_view.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "json/json.hpp"
#include "testing/engine/engine_fixture.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::engine {
namespace {

using namespace std::chrono_literals;
using json::JsonValue;
using korvendil::testing::read_file;
using korvendil::testing::TempDir;
using testing::EventRecorder;
using testing::ManualTime;

constexpr const char* kGame = "jeu";

// What one row of the table puts in the state for the game.
struct Situation {
    std::optional<std::string> task_phase;       // a task in the queue
    std::optional<std::string> finished_phase;   // the last finished task
    std::optional<std::uint64_t> installed;      // installed revision
    std::optional<std::uint64_t> offered;        // revision of the catalogue's release
    // Applies to the installed and the offered revision alike: with 3 installed and 5 offered,
    // revoking 3 gives "revoked", and revoking 5 only hides the update.
    std::vector<std::uint64_t> catalog_revoked;
    std::vector<std::uint64_t> library_revoked;
    bool running = false;
    bool broken = false;
    // When false, the state holds no catalogue at all and both offered and catalog_revoked are
    // ignored. When true without an offered revision, the game is listed but has no release.
    bool catalog = true;
};

// The fixed 10 of 100 bytes and the fixed times let tests compare whole JSON texts and notice
// whether a report changed the task.
TaskRecord task_in(std::string phase) {
    return TaskRecord{.game_id = kGame,
                      .release_id = "01HZX3V8Q2K7M9N4P6R8S0T2VW",
                      .version = "1.0.0",
                      .kind = "install",
                      .phase = std::move(phase),
                      .bytes_done = 10,
                      .bytes_total = 100,
                      .created_at = "2024-01-01T00:00:00Z",
                      .updated_at = "2024-01-01T00:00:01Z"};
}

// Leaves a table without an entry for the game when the situation does not mention it, so the view
// is tested against missing keys. The catalogue's revoked list is the exception: it gets an entry,
// perhaps empty, whenever there is a catalogue.
EngineState state_of(const Situation& s) {
    EngineState state;
    if (s.task_phase) state.tasks.push_back(task_in(*s.task_phase));
    if (s.finished_phase) state.finished.emplace(kGame, task_in(*s.finished_phase));
    if (s.installed) {
        state.library.games[kGame] = store::InstalledGame{.game_id = kGame, .release_id = "R", .version = "1.0.0",
                                                          .revision = *s.installed, .install_dir = "/lib/Games/jeu"};
    }
    if (!s.library_revoked.empty()) state.library.security[kGame].revoked = s.library_revoked;
    if (s.catalog) {
        Catalog catalog;
        catalog.game_ids.push_back(kGame);
        catalog.revoked[kGame] = s.catalog_revoked;
        if (s.offered) catalog.releases[kGame] = CatalogRelease{.game_id = kGame, .revision = *s.offered};
        // The state shares the catalogue as const, so it has to be complete before it is handed
        // over.
        state.catalog = std::make_shared<const Catalog>(std::move(catalog));
    }
    if (s.running) state.running[kGame] = RunningGame{.pid = 42};
    if (s.broken) state.broken.insert(kGame);
    return state;
}

// The rows walk down the precedence: a queued task decides first, then running, revoked, broken,
// update_available and installed. Without an installed copy, a failed last task gives "failed";
// otherwise an offered release that is not revoked gives "not_installed", and the rest is
// "unavailable". An unexpected phase in the queue shows as "queued", though the task keeps its own
// phase. An update needs a higher revision: 5 over 3 counts, 3 over 5 does not.
TEST(GameView, StateFollowsThePrecedenceTable) {
    struct Row {
        const char* what;
        Situation situation;
        const char* state;
        const char* task_phase;  // of the view's task; null for none
    } rows[] = {
        {"downloading task while running", {.task_phase = "downloading", .installed = 1, .running = true}, "downloading", "downloading"},
        {"paused task", {.task_phase = "paused", .offered = 1}, "paused", "paused"},
        {"verifying task", {.task_phase = "verifying"}, "verifying", "verifying"},
        {"installing task", {.task_phase = "installing"}, "installing", "installing"},
        {"queued task", {.task_phase = "queued"}, "queued", "queued"},
        {"odd phase in the queue", {.task_phase = "failed"}, "queued", "failed"},
        {"task beats a finished record", {.task_phase = "queued", .finished_phase = "failed"}, "queued", "queued"},
        {"running beats revoked", {.installed = 3, .catalog_revoked = {3}, .running = true}, "running", nullptr},
        {"running without a library entry", {.offered = 1, .running = true}, "running", nullptr},
        {"running with a finished task", {.finished_phase = "completed", .installed = 3, .running = true}, "running", "completed"},
        {"revoked even when broken", {.installed = 3, .offered = 5, .catalog_revoked = {3}, .broken = true}, "revoked", nullptr},
        {"revoked by the library", {.installed = 3, .library_revoked = {3}, .catalog = false}, "revoked", nullptr},
        {"broken beats update", {.installed = 3, .offered = 5, .broken = true}, "broken", nullptr},
        {"update available", {.installed = 3, .offered = 5}, "update_available", nullptr},
        {"revoked update offered", {.installed = 3, .offered = 5, .catalog_revoked = {5}}, "installed", nullptr},
        {"older release offered", {.installed = 5, .offered = 3}, "installed", nullptr},
        {"installed, no catalogue", {.installed = 3, .catalog = false}, "installed", nullptr},
        {"installed with a failed task", {.finished_phase = "failed", .installed = 3}, "installed", "failed"},
        {"failed", {.finished_phase = "failed", .offered = 1}, "failed", "failed"},
        {"failed without release", {.finished_phase = "failed"}, "failed", "failed"},
        {"cancelled", {.finished_phase = "cancelled", .offered = 1}, "not_installed", "cancelled"},
        {"cancelled, no release", {.finished_phase = "cancelled"}, "unavailable", "cancelled"},
        {"listed without release", {}, "unavailable", nullptr},
        {"no catalogue", {.catalog = false}, "unavailable", nullptr},
        {"release revoked", {.offered = 4, .catalog_revoked = {4}}, "unavailable", nullptr},
        {"release revoked by the library", {.offered = 4, .library_revoked = {4}}, "unavailable", nullptr},
        {"offered", {.offered = 4}, "not_installed", nullptr},
    };
    for (const auto& row : rows) {
        const EngineState state = state_of(row.situation);
        JsonValue view = build_game_view(state, kGame);
        // The views of many games, read in one walk along the state's tables,
        // follow the same table.
        EXPECT_EQ(json::to_json_text(view_of(game_view_parts(read_game_views(state), kGame))),
                  json::to_json_text(view))
            << row.what;
        EXPECT_EQ(json::get_json_str(view, "state"), row.state) << row.what;
        // The member exists even without a task and then holds null, so a missing member is a
        // failure. The assert also guards the dereferences below.
        const JsonValue* task = json::get_json_field(view, "task");
        ASSERT_NE(task, nullptr) << row.what;
        if (row.task_phase) {
            EXPECT_EQ(json::get_json_str(*task, "phase"), row.task_phase) << row.what;
        } else {
            EXPECT_TRUE(task->is_null()) << row.what;
        }
        // Follows the library alone: a game that runs without a library entry still has a null
        // here.
        EXPECT_EQ(json::get_json_field(view, "installed")->is_null(), !row.situation.installed) << row.what;
    }
}

TEST(GameView, ShowsTheInstalledGameAndTheTaskMembersInOrder) {
    EngineState state = state_of({.task_phase = "downloading", .installed = 3});
    auto& game = state.library.games[kGame];
    // The byte 0xff cannot occur in UTF-8, so the JSON must carry U+FFFD, the bytes ef bf bd, in
    // its place.
    game.install_dir = std::filesystem::path("/lib/Games/\xff" "jeu");
    game.size_bytes = 77;
    game.installed_at = "2024-01-02T00:00:00Z";
    state.tasks[0].error = CoreError{"réseau : coupure", ErrorKind::network};
    TaskProgress progress = new_task_progress(MonoTime{});
    // The fraction is cut, not rounded: 1234.9 is shown as 1234.
    progress.speed = 1234.9;
    // Shown as stored rather than worked out again: the 90 bytes left at this speed would take
    // under a second, yet the view says 8.
    progress.eta_seconds = 8;
    state.progress.emplace(kGame, progress);
    EXPECT_EQ(json::to_json_text(view_of(game_view_parts(read_game_views(state), kGame))),
              json::to_json_text(build_game_view(state, kGame)));
    EXPECT_EQ(json::to_json_text(build_game_view(state, kGame)),
              R"({"game_id":"jeu","state":"downloading","installed":{"game_id":"jeu","release_id":"R","version":"1.0.0",)"
              R"("revision":3,"install_dir":"/lib/Games/)" "\xef\xbf\xbd" R"(jeu","size_bytes":77,)"
              R"("installed_at":"2024-01-02T00:00:00Z","last_played_at":null},"task":{"game_id":"jeu",)"
              R"("release_id":"01HZX3V8Q2K7M9N4P6R8S0T2VW","version":"1.0.0","kind":"install","phase":"downloading",)"
              R"("bytes_done":10,"bytes_total":100,"speed_bps":1234,"eta_seconds":8,)"
              R"("error":{"code":"network","message":"réseau : coupure"},)"
              R"("created_at":"2024-01-01T00:00:00Z","updated_at":"2024-01-01T00:00:01Z"}})");
}

// A double that is negative, NaN or too large has no defined conversion to an unsigned integer, so
// the value must be bounded first. Negative and NaN become 0, and 1e30 becomes the largest 64-bit
// value.
TEST(TaskJson, SpeedIsAWholeNumberWithinSixtyFourBits) {
    struct Case {
        double speed;
        std::string expected;
    } cases[] = {
        {0.0, "0"}, {-5.0, "0"}, {std::nan(""), "0"}, {99.99, "99"}, {1e30, "18446744073709551615"},
    };
    for (const auto& c : cases) {
        TaskProgress progress;
        progress.speed = c.speed;
        JsonValue task = task_json(task_in("downloading"), &progress);
        EXPECT_EQ(json::to_json_text(*json::get_json_field(task, "speed_bps")), c.expected) << c.speed;
        EXPECT_TRUE(json::get_json_field(task, "eta_seconds")->is_null());
    }
    // A task without a progress entry is normal, for instance while it is queued, and reads as
    // speed 0.
    JsonValue without = task_json(task_in("queued"), nullptr);
    EXPECT_EQ(json::to_json_text(*json::get_json_field(without, "speed_bps")), "0");
}

class ProgressTest : public ::testing::Test {
protected:
    // The engine is built in the body because its state must first hold a progress entry stamped
    // with the clock's current time. The event and save intervals are counted from that stamp.
    ProgressTest() {
        EngineState state;
        state.tasks.push_back(task_in("downloading"));
        state.progress.emplace(kGame, new_task_progress(time.mono()));
        engine = testing::test_engine(dir.path(), std::move(state), time, events);
    }

    void report(std::uint64_t done, std::uint64_t total, std::optional<double> sample = std::nullopt) {
        update_task_progress(*engine, kGame, done, total, sample);
    }
    // Returns a copy taken under a lock that lasts for this one expression, so the caller can
    // compare it freely. The lookup throws if the game has no entry.
    TaskProgress progress() { return engine->lock()->progress.at(kGame); }
    // Tells only whether tasks.json has any content, 0 or 1, not how often it was written. Later
    // saves are therefore recognised by the bytes_done in the file.
    std::size_t saves() {
        auto text = read_file(dir / "config" / "tasks.json");
        return text.empty() ? 0 : 1;
    }

    TempDir dir{TempDir::Place::memory};
    ManualTime time;
    EventRecorder events;
    std::shared_ptr<Engine> engine;
};

TEST_F(ProgressTest, FoldsSamplesIntoTheSpeedAndTimeLeft) {
    // The first sample becomes the speed as it is: 10000 bytes left at 1000 per second give 10
    // seconds.
    report(0, 10000, 1000.0);
    EXPECT_EQ(progress().speed, 1000.0);
    EXPECT_EQ(progress().eta_seconds, 10u);
    // Later samples count for a fifth: 0.8 * 1000 + 0.2 * 2000 = 1200. The time left, 10000 / 1200
    // = 8.33, is cut to 8.
    report(0, 10000, 2000.0);
    EXPECT_DOUBLE_EQ(progress().speed, 1200.0);
    EXPECT_EQ(progress().eta_seconds, 8u);
    report(20000, 10000);  // no sample: the estimate stays
    EXPECT_DOUBLE_EQ(progress().speed, 1200.0);
    EXPECT_EQ(progress().eta_seconds, 8u);
    // A sample equal to the speed keeps it at 1200, so only the byte counts matter here.
    // Subtracting 20000 from 10000 unsigned would wrap to a huge remainder; the result must be 0.
    report(20000, 10000, 1200.0);
    EXPECT_EQ(progress().eta_seconds, 0u) << "more done than the total leaves nothing";
    // The task stores the reported count as given, even above the total.
    EXPECT_EQ(engine->lock()->tasks[0].bytes_done, 20000u);
}

TEST_F(ProgressTest, SlowSpeedsGiveNoTimeLeft) {
    // At half a byte per second the division would give 20000 seconds, but so slow a speed yields
    // no estimate at all.
    report(0, 10000, 0.5);
    EXPECT_EQ(progress().speed, 0.5);
    EXPECT_FALSE(progress().eta_seconds);
    {
        auto state = engine->lock();
        // Set by hand because folding a sample of 0 into 0.5 would only bring the speed down to
        // 0.4. With both at zero, the next report must not divide by the speed. The scope ends the
        // lock before that report changes the same state.
        state->progress.at(kGame).speed = 0;
    }
    report(0, 10000, 0.0);
    EXPECT_EQ(progress().speed, 0.0);
    EXPECT_FALSE(progress().eta_seconds);
}

TEST_F(ProgressTest, SendsAtMostEvery250MsAndSavesAtMostEvery5s) {
    report(1, 100);
    time.advance(100ms);
    report(2, 100);
    EXPECT_EQ(events.count(net::kEventGameChanged), 0u) << "two reports within 250 ms of the start";
    // Now exactly 250 ms after the start: the limit itself is enough to send.
    time.advance(150ms);
    report(3, 100);
    ASSERT_EQ(events.count(net::kEventGameChanged), 1u);
    // The interval runs from the last event sent, at 250 ms, so 499 ms is too early and 500 ms is
    // due.
    time.advance(249ms);
    report(4, 100);
    EXPECT_EQ(events.count(net::kEventGameChanged), 1u);
    time.advance(1ms);
    report(5, 100);
    EXPECT_EQ(events.count(net::kEventGameChanged), 2u);
    // The event carries the count of the report that triggered it; the one held back at 499 ms is
    // not sent afterwards.
    auto last = events.events().back().second;
    EXPECT_EQ(json::to_json_text(*json::get_json_field(*json::get_json_field(last, "task"), "bytes_done")), "5");

    EXPECT_EQ(saves(), 0u) << "no save before 5 s";
    time.advance(4500ms);  // 5 s since the start
    report(6, 100);
    ASSERT_EQ(saves(), 1u);
    EXPECT_NE(read_file(dir / "config" / "tasks.json").find("\"bytes_done\": 6"), std::string::npos);
    // Saves have their own interval, counted from the last save at 5 s: at 9.999 s the file still
    // holds 6, and at 10 s it takes 8.
    time.advance(4999ms);
    report(7, 100);
    EXPECT_NE(read_file(dir / "config" / "tasks.json").find("\"bytes_done\": 6"), std::string::npos);
    time.advance(1ms);
    report(8, 100);
    EXPECT_NE(read_file(dir / "config" / "tasks.json").find("\"bytes_done\": 8"), std::string::npos);
}

TEST_F(ProgressTest, DoesNothingWithoutAProgressEntry) {
    engine->lock()->progress.clear();
    // Ten seconds make both an event and a save due, so the silence below can only come from the
    // missing entry.
    time.advance(10s);
    report(50, 100, 500.0);
    EXPECT_EQ(engine->lock()->tasks[0].bytes_done, 10u);
    EXPECT_EQ(events.count(net::kEventGameChanged), 0u);
    EXPECT_EQ(saves(), 0u);
}

TEST_F(ProgressTest, PhaseChangesAreSavedAndSentAtOnce) {
    // Less than the 5 s save interval, so the save seen below is owed to the phase change and not
    // to the throttle.
    time.advance(3s);
    set_task_phase(*engine, kGame, "verifying", 100, 100);
    EXPECT_EQ(events.count(net::kEventGameChanged), 1u);
    auto task = engine->lock()->tasks[0];
    EXPECT_EQ(task.phase, "verifying");
    EXPECT_EQ(task.bytes_done, 100u);
    // The manual clock starts at 22:13:20, and the three seconds advanced above give 23.
    EXPECT_EQ(task.updated_at, "2023-11-14T22:13:23Z");
    EXPECT_NE(read_file(dir / "config" / "tasks.json").find("\"verifying\""), std::string::npos);

    set_task_phase(*engine, "autre", "installing", 1, 2);
    EXPECT_EQ(events.count(net::kEventGameChanged), 2u) << "sent even for a game without a task";
    EXPECT_EQ(json::get_json_str(events.events().back().second, "game_id"), "autre");
    // The view is built even though no table knows this game, which makes it "unavailable".
    EXPECT_EQ(json::get_json_str(events.events().back().second, "state"), "unavailable");
}

TEST_F(ProgressTest, StagesAreKeptWithoutSavingOrSending) {
    set_task_stage(*engine, kGame, InstallStage::download);
    EXPECT_EQ(progress().stage, InstallStage::download);
    EXPECT_FALSE(progress().verify_started);
    // Longer than both intervals, so the absence of events and saves below is not due to
    // throttling.
    time.advance(7s);
    set_task_stage(*engine, kGame, InstallStage::verify);
    EXPECT_EQ(progress().stage, InstallStage::verify);
    // Only entering the verify stage stamps this time; the download stage above left it empty.
    EXPECT_EQ(progress().verify_started, time.mono());
    set_task_stage(*engine, "autre", InstallStage::swap);  // no entry: nothing
    EXPECT_EQ(events.events().size(), 0u);
    EXPECT_EQ(saves(), 0u);
    EXPECT_EQ(install_stage_name(InstallStage::verify), "verify");
}

TEST(TaskEventProps, PutsTheTaskFirstAndTheCallersPairsAfter) {
    // The result keeps its order: four members describing the task, then the caller's pairs as
    // passed. Index 3 is therefore the kind and index 5 the caller's second pair.
    auto props = task_event_props("jeu", "R", "1.0.0", "update",
                                  {{"stage", json::make_json_string("download")}, {"bytes", json::json_uint(5)}});
    std::vector<std::string> keys;
    for (const auto& [key, value] : props) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"game_id", "release_id", "version", "kind", "stage", "bytes"}));
    EXPECT_EQ(json::to_json_text(props[3].second), R"("update")");
    EXPECT_EQ(json::to_json_text(props[5].second), "5");
}

}  // namespace
}  // namespace korvendil::engine
