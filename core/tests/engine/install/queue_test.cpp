/*
 * Runs request_install and set_task_control over engines seeded with a hand-built EngineState.
 * Most tests move a state into the fixture's make, call one of the two functions, then compare the
 * returned JSON view with the locked state, tasks.json and the count of game-changed events. The
 * temporary folder, the clock and the event recorder belong to the fixture, so tests that loop
 * over cases share them between passes, while the engine is replaced on each pass.
 */
#include "engine/install/queue.hpp"

#include <gtest/gtest.h>

#include "engine/game_view.hpp"
#include "engine/layout.hpp"
#include "testing/engine/engine_fixture.hpp"
#include "testing/system_support.hpp"

namespace korvendil::engine {
namespace {

using testing::EventRecorder;
using testing::ManualTime;

// Differs from the release in installed_game by its last character, so a check on release_id tells
// the offered release from the installed one.
constexpr std::string_view kRelease = "01KVQ0000000000000000000Q1";

// The numbers are chosen to be told apart: size is 5000 and unpacked_size 9000, so a bytes_total
// of 5000 shows that the download size was taken. Revision 3 is above the installed revision 2,
// and it is the one the revoked case lists.
CatalogRelease offered_release() {
    return CatalogRelease{.game_id = "lanterne",
                          .id = std::string(kRelease),
                          .version = "1.0.0",
                          .revision = 3,
                          .size = 5000,
                          .unpacked_size = 9000,
                          .download_url = "https://service.test/files/a.zip",
                          .manifest = "{}",
                          .signature = "",
                          .key_id = "k"};
}

std::shared_ptr<const Catalog> catalog_offering_lanterne() {
    Catalog catalog;
    catalog.releases.emplace("lanterne", offered_release());
    return std::make_shared<const Catalog>(std::move(catalog));
}

// Behind the offered release in both version and revision, so a request for this game has
// something to update to.
store::InstalledGame installed_game() {
    store::InstalledGame game;
    game.game_id = "lanterne";
    game.release_id = "01KVQ0000000000000000000Q0";
    game.version = "0.9.0";
    game.revision = 2;
    return game;
}

// Holds one engine at a time, with the folder, clock and recorder it was built from.
class QueueTest : public ::testing::Test {
protected:
    // An engine over `state`, whose catalogue offers a release for the game
    // unless the state brings a catalogue of its own.
    void make(EngineState state, bool offer = true) {
        // Pass offer as false when the absence of a catalogue is the point of the case; otherwise
        // a null catalogue is filled in here and the case tests something else.
        if (offer && !state.catalog) {
            state.catalog = catalog_offering_lanterne();
        }
        // Only the engine is replaced. Files left under dir_ by the previous engine stay, and so
        // do the recorded events, unless the test clears them.
        engine_ = testing::test_engine(dir_.path(), std::move(state), time_, events_);
    }
    std::string tasks_file() { return test::read_file(dir_ / "config" / "tasks.json"); }
    // Needs a view with a "task" object that has a text "phase": both lookups are dereferenced
    // without a check.
    std::string phase_of(const json::JsonValue& view) {
        return std::string(*json::get_json_str(*json::get_json_field(view, "task"), "phase"));
    }

    // Members are destroyed in reverse order, so the fixture lets go of its engine before the
    // recorder, the clock and the folder go away. Keep engine_ last.
    test::TempDir dir_;
    ManualTime time_;
    EventRecorder events_;
    std::shared_ptr<Engine> engine_;
};

// The kind follows from two facts: a game absent from the library gives "install", a listed one
// gives "update", and a listed one marked broken gives "repair".
TEST_F(QueueTest, RequestInstallPicksTheKindFromTheLibrary) {
    struct Case {
        bool in_library;
        bool broken;
        bool running;
        const char* kind;
    };
    // A running game that is not in the library is not refused.
    for (auto c : {Case{false, false, false, "install"}, Case{true, false, false, "update"},
                   Case{true, true, false, "repair"}, Case{false, false, true, "install"}}) {
        SCOPED_TRACE(c.kind);
        EngineState state;
        if (c.in_library) state.library.games["lanterne"] = installed_game();
        if (c.broken) state.broken.insert("lanterne");
        if (c.running) state.running["lanterne"] = RunningGame{};
        // The record of an earlier failure must be gone from finished once the new task is queued.
        state.finished["lanterne"] = TaskRecord{.game_id = "lanterne", .phase = "failed"};
        make(std::move(state));

        auto view = request_install(*engine_, "lanterne");

        ASSERT_TRUE(view.has_value()) << view.error().message;
        // Taken after request_install has returned and held to the end of the pass, so the view is
        // compared with the same state that the task checks read.
        auto locked = engine_->lock();
        ASSERT_EQ(locked->tasks.size(), 1u);
        EXPECT_EQ(locked->tasks[0].kind, c.kind);
        EXPECT_EQ(locked->tasks[0].phase, "queued");
        EXPECT_EQ(locked->tasks[0].release_id, kRelease);
        EXPECT_EQ(locked->tasks[0].bytes_total, 5000u);
        EXPECT_FALSE(locked->finished.contains("lanterne"));
        EXPECT_TRUE(json::json_values_equal(*view, build_game_view(*locked, "lanterne")));
    }
}

// A refusal must leave no trace: no task and no event, whatever the reason.
TEST_F(QueueTest, RequestInstallRefusals) {
    struct Case {
        const char* name;
        std::string game_id;
        std::function<void(EngineState&)> prepare;
        CoreError error;
    };
    // Each prepare function spoils one thing in a state that would otherwise be accepted. The
    // revoked case lists revision 3, which is the offered revision. The malformed id differs from
    // the good one only by its capital letter.
    const Case cases[] = {
        {"malformed id", "Lanterne", {}, {"identifiant de jeu invalide", ErrorKind::invalid_path}},
        {"running and installed", "lanterne",
         [](EngineState& s) {
             // Both lines are needed, since a running game that the library does not list is
             // accepted.
             s.library.games["lanterne"] = installed_game();
             s.running["lanterne"] = RunningGame{};
         },
         {"le jeu est en cours d'exécution", ErrorKind::game_running}},
        {"no catalogue", "lanterne", [](EngineState& s) { s.catalog.reset(); },
         {"aucune version disponible pour ce jeu", ErrorKind::server}},
        {"no release", "lanterne", [](EngineState& s) { s.catalog = std::make_shared<const Catalog>(); },
         {"aucune version disponible pour ce jeu", ErrorKind::server}},
        {"revoked revision", "lanterne",
         [](EngineState& s) { s.library.security["lanterne"] = {1, "", {3}}; },
         {"cette version a été retirée pour raison de sécurité", ErrorKind::revoked}},
        {"library folder moving", "lanterne", [](EngineState& s) { s.library_move = true; },
         {"la bibliothèque est en cours de déplacement", ErrorKind::busy}},
        {"folder being uninstalled", "lanterne",
         [](EngineState& s) {
             s.library.games["lanterne"] = installed_game();
             s.uninstalling.insert("lanterne");
         },
         {"une opération est en cours pour ce jeu", ErrorKind::busy}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineState state;
        // The catalogue goes in before prepare runs, so that a case can take it away again; make
        // is then told not to put it back.
        state.catalog = catalog_offering_lanterne();
        if (c.prepare) c.prepare(state);
        make(std::move(state), false);

        auto view = request_install(*engine_, c.game_id);

        ASSERT_FALSE(view.has_value());
        EXPECT_EQ(view.error(), c.error);
        EXPECT_TRUE(engine_->lock()->tasks.empty());
        // The recorder is not reset between cases, so zero here also covers the cases before this
        // one.
        EXPECT_EQ(events_.count(net::kEventGameChanged), 0u);
    }
}

// Setting bundle_dir is what turns this engine into the store edition. The state has no catalogue
// either, so getting this message rather than the one about no available version shows that the
// edition is checked first.
TEST_F(QueueTest, RequestInstallOnTheStoreEditionIsRefused) {
    auto config = testing::test_config(dir_.path());
    config.bundle_dir = dir_ / "bundle";
    EngineServices services;
    services.time = time_.engine_time();
    auto engine = make_engine(std::move(config), EngineState{}, std::move(services));

    auto view = request_install(*engine, "lanterne");

    ASSERT_FALSE(view.has_value());
    EXPECT_EQ(view.error().kind, ErrorKind::unknown);
    EXPECT_EQ(view.error().message,
              "édition Microsoft Store : les jeux sont installés et mis à jour par le Microsoft Store");
}

// Asking again for a game that already has a task adds no second one. A paused task goes back to
// "queued" with its 1234 bytes kept, while a downloading one keeps its phase.
TEST_F(QueueTest, RequestInstallResumesAPausedTaskAndLeavesARunningOneAlone) {
    for (const char* phase : {"paused", "downloading"}) {
        SCOPED_TRACE(phase);
        EngineState state;
        state.tasks.push_back(TaskRecord{.game_id = "lanterne", .release_id = std::string(kRelease), .kind = "install",
                                         .phase = phase, .bytes_done = 1234, .bytes_total = 5000,
                                         .updated_at = "2020-01-01T00:00:00Z"});
        make(std::move(state));
        // Proves that the tasks.json read further down was written by the request and not by
        // building the engine.
        const auto saves_before = std::filesystem::exists(dir_ / "config" / "tasks.json");
        ASSERT_FALSE(saves_before);

        auto view = request_install(*engine_, "lanterne");

        ASSERT_TRUE(view.has_value());
        const bool was_paused = std::string(phase) == "paused";
        EXPECT_EQ(phase_of(*view), was_paused ? "queued" : "downloading");
        auto locked = engine_->lock();
        EXPECT_EQ(locked->tasks.size(), 1u);
        EXPECT_EQ(locked->tasks[0].bytes_done, 1234u);
        // Resuming stamps a new time; a task that was already running keeps the old one.
        EXPECT_EQ(locked->tasks[0].updated_at != "2020-01-01T00:00:00Z", was_paused);
        // The list is saved and one event is sent in both cases, even when the task itself did not
        // change.
        EXPECT_NE(tasks_file().find("\"lanterne\""), std::string::npos);
        EXPECT_EQ(events_.count(net::kEventGameChanged), 1u);
        // Without this reset the second pass would count two events, and without the removal below
        // it would find tasks.json before its request.
        events_ = EventRecorder{};
        std::filesystem::remove_all(dir_ / "config");
    }
}

// Cancelling nothing is not an error: the caller gets the current view, and nothing is saved or
// announced. A malformed game id is still refused.
TEST_F(QueueTest, ControlOfAGameWithoutATaskOnlyAnswersItsView) {
    make(EngineState{});

    auto view = set_task_control(*engine_, "lanterne", kTaskCancel);

    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(*json::get_json_str(*view, "state"), "not_installed");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "config" / "tasks.json"));
    EXPECT_EQ(events_.count(net::kEventGameChanged), 0u);
    EXPECT_FALSE(set_task_control(*engine_, "../x", kTaskPause).has_value());
}

// For a running task the call only stores the wish in the control byte. The phase in the view
// stays "downloading" and the task stays in the list, even after a cancel.
TEST_F(QueueTest, ControlOfARunningTaskGoesIntoItsControlByteOnly) {
    EngineState state;
    state.tasks.push_back(TaskRecord{.game_id = "lanterne", .release_id = std::string(kRelease), .kind = "install",
                                     .phase = "downloading"});
    state.progress["lanterne"] = new_task_progress(time_.mono());
    // Taken before the state is moved into the engine. The handle shares the byte with the
    // engine's copy, which is how the test sees the stored action.
    auto control = state.progress["lanterne"].control;
    make(std::move(state));

    // The second action overwrites the first, so a cancel replaces a pending pause.
    for (auto action : {kTaskPause, kTaskCancel}) {
        auto view = set_task_control(*engine_, "lanterne", action);
        ASSERT_TRUE(view.has_value());
        EXPECT_EQ(control->load(), action);
        EXPECT_EQ(phase_of(*view), "downloading");
    }
    EXPECT_EQ(engine_->lock()->tasks.size(), 1u);
    EXPECT_EQ(events_.count(net::kEventGameChanged), 2u);
}

// With no progress entry the call acts on the task at once, instead of leaving a wish for a
// worker.
TEST_F(QueueTest, ControlOfAWaitingTaskPausesInPlaceOrCancelsWithItsPartialDownload) {
    for (auto action : {kTaskPause, kTaskCancel}) {
        SCOPED_TRACE(int(action));
        EngineState state;
        state.tasks.push_back(TaskRecord{.game_id = "lanterne", .release_id = std::string(kRelease),
                                         .kind = "install", .phase = "queued", .updated_at = "2020-01-01T00:00:00Z"});
        make(std::move(state));
        const auto root = library_root_locked(*engine_);
        test::write_file(partial_download_path(root, kRelease), "debut");
        test::write_file(partial_download_meta_path(root, kRelease), "{}");

        auto view = set_task_control(*engine_, "lanterne", action);

        ASSERT_TRUE(view.has_value());
        auto locked = engine_->lock();
        if (action == kTaskPause) {
            ASSERT_EQ(locked->tasks.size(), 1u);
            EXPECT_EQ(locked->tasks[0].phase, "paused");
            // Pausing keeps the old time, unlike resuming, which stamps a new one.
            EXPECT_EQ(locked->tasks[0].updated_at, "2020-01-01T00:00:00Z");
            EXPECT_TRUE(std::filesystem::exists(partial_download_path(root, kRelease)));
        } else {
            EXPECT_TRUE(locked->tasks.empty());
            // A cancelled task moves from tasks to finished and keeps its time, so the view can
            // still show it.
            EXPECT_EQ(locked->finished.at("lanterne").phase, "cancelled");
            EXPECT_EQ(locked->finished.at("lanterne").updated_at, "2020-01-01T00:00:00Z");
            // An empty folder means that both the partial file and its metadata were deleted.
            EXPECT_TRUE(test::entries_of(root / "Downloads").empty());
            EXPECT_EQ(phase_of(*view), "cancelled");
        }
        EXPECT_NE(tasks_file(), "");
        std::filesystem::remove_all(dir_ / "data");
    }
}

}  // namespace
}  // namespace korvendil::engine
