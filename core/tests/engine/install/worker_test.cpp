/*
 * Checks which queued task is picked to run next, and what is left behind once a run's outcome is
 * recorded. The selection test works on a plain state without an engine. The others start from a
 * fixture that queues one task with live progress and figures from earlier runs, pass an outcome
 * to `record_task_outcome`, then read the queue, the finished tasks, the usage events and the
 * change notices. The outcome is recorded with no engine lock held by the test.
 */
#include "engine/install/worker.hpp"

#include <gtest/gtest.h>

#include "engine/layout.hpp"
#include "telemetry/context.hpp"
#include "testing/engine/engine_fixture.hpp"

namespace korvendil::engine {
namespace {

using namespace std::chrono_literals;
using testing::EventRecorder;
using testing::ManualTime;

constexpr std::string_view kRelease = "01KVW00000000000000000W001";

// The old timestamps let a test tell whether a record was stamped anew. 10 of 5000 bytes keeps the
// two counts apart, so a completion that makes them equal is visible.
TaskRecord queued_task(std::string game_id, std::string phase = "queued", bool auto_ = false) {
    return TaskRecord{.game_id = std::move(game_id), .release_id = std::string(kRelease), .version = "1.0.0",
                      .kind = "install", .phase = std::move(phase), .bytes_done = 10, .bytes_total = 5000,
                      .created_at = "2020-01-01T00:00:00Z", .updated_at = "2020-01-01T00:00:00Z", .auto_ = auto_};
}

// A running game holds back only automatic updates: "manual-one" is picked although its game runs.
// Once it is removed nothing is eligible, until "running-one" stops running and its automatic task
// becomes free.
TEST(NextTask, SkipsPausedTasksAndAutomaticUpdatesOfRunningGames) {
    EngineState state;
    state.tasks = {queued_task("paused-one", "paused"), queued_task("running-one", "queued", true),
                   queued_task("manual-one", "queued", false)};
    state.running["running-one"] = RunningGame{};
    state.running["manual-one"] = RunningGame{};

    ASSERT_NE(next_task_to_run(state), nullptr);
    EXPECT_EQ(next_task_to_run(state)->game_id, "manual-one");

    state.tasks.pop_back();
    EXPECT_EQ(next_task_to_run(state), nullptr);
    state.running.erase("running-one");
    EXPECT_EQ(next_task_to_run(state)->game_id, "running-one");
}

class WorkerTest : public ::testing::Test {
protected:
    // This also runs again inside a test's loop, so it must replace the engine whole. The folder,
    // the clock and the event recorder carry over, and the clock keeps moving forward.
    void SetUp() override {
        EngineState state;
        state.tasks = {queued_task("lanterne")};
        // Two earlier paused runs.
        state.download_stats["lanterne"] = DownloadStats{1000, 40};
        engine_ = testing::test_engine(dir_.path(), std::move(state), time_, events_);
        auto locked = engine_->lock();
        auto progress = new_task_progress(time_.mono());
        progress.stage = InstallStage::extract;
        // Added to the earlier runs' 1000 bytes and 40 ms, this run's 500 and 2 give the totals
        // 1500 and 42 that the tests expect.
        progress.transferred = 500;
        progress.download_ms = 2;
        progress.verify_started = time_.mono();
        locked->progress["lanterne"] = progress;
        // Moving the clock after `verify_started` is set makes the install time exactly 1500 ms.
        time_.advance(1500ms);
    }
    // Returns a copy taken under the telemetry's own mutex, which is separate from the engine
    // lock: some tests call this while holding that lock.
    std::vector<json::JsonValue> usage_events() {
        std::lock_guard lock(engine_->telemetry->mutex);
        return engine_->telemetry->state.events;
    }
    // `at` throws when the task has not finished, so a missing record fails the test instead of
    // yielding an empty one.
    TaskRecord finished() { return engine_->lock()->finished.at("lanterne"); }

    test::TempDir dir_;
    ManualTime time_;
    EventRecorder events_;
    std::shared_ptr<Engine> engine_;
};

// A pause keeps the task in the queue and folds the run's figures into `download_stats`, so a
// later run can continue the sums. It raises a change notice but no usage event, since nothing has
// ended.
TEST_F(WorkerTest, APauseStaysQueuedAndKeepsTheFiguresOfAllRuns) {
    record_task_outcome(*engine_, queued_task("lanterne"), TaskOutcome::paused());

    auto state = engine_->lock();
    EXPECT_TRUE(state->progress.empty());
    ASSERT_EQ(state->tasks.size(), 1u);
    EXPECT_EQ(state->tasks[0].phase, "paused");
    EXPECT_NE(state->tasks[0].updated_at, "2020-01-01T00:00:00Z");
    EXPECT_EQ(state->download_stats.at("lanterne").transferred, 1500u);
    EXPECT_EQ(state->download_stats.at("lanterne").download_ms, 42u);
    EXPECT_TRUE(usage_events().empty());
    EXPECT_EQ(events_.count(net::kEventGameChanged), 1u);
}

TEST_F(WorkerTest, ACancelFinishesTheTaskAndDropsItsPartialDownload) {
    const auto part = partial_download_path(library_root_locked(*engine_), kRelease);
    test::write_file(part, "debut");

    record_task_outcome(*engine_, queued_task("lanterne"), TaskOutcome::cancelled());

    EXPECT_EQ(finished().phase, "cancelled");
    // The finished record keeps the time of the task passed in, whereas a pause stamps a new one.
    EXPECT_EQ(finished().updated_at, "2020-01-01T00:00:00Z");
    EXPECT_FALSE(std::filesystem::exists(part));
    auto events = usage_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(json::get_json_str(events[0], "type"), "game_download_cancelled");
    // The event carries the sum over all runs, 1000 + 500, and the stored figures are dropped
    // afterwards.
    EXPECT_EQ(json::get_json_uint(events[0], "transferred"), 1500u);
    EXPECT_TRUE(engine_->lock()->download_stats.empty());
}

// Failures in the check and extract stages count as install failures and name the stage. Those in
// download and verify count as download failures and give the bytes transferred instead.
TEST_F(WorkerTest, AFailureNamesItsStageOrItsDownload) {
    struct Case {
        InstallStage stage;
        const char* event;
        const char* extra_key;
        json::JsonValue extra_value;
    };
    const Case cases[] = {
        {InstallStage::check, "game_install_failed", "stage", json::make_json_string("check")},
        {InstallStage::extract, "game_install_failed", "stage", json::make_json_string("extract")},
        {InstallStage::download, "game_download_failed", "transferred", json::json_uint(1500)},
        {InstallStage::verify, "game_download_failed", "transferred", json::json_uint(1500)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        // The framework has already called this once; calling it again gives each case a queued
        // task, live progress and an empty list of usage events. Without it the count of one below
        // would fail from the second case on.
        SetUp();
        engine_->lock()->progress.at("lanterne").stage = c.stage;
        const CoreError error{"l'archive téléchargée ne correspond pas à son empreinte signée", ErrorKind::hash_mismatch};

        record_task_outcome(*engine_, queued_task("lanterne"), fail(error));

        EXPECT_EQ(finished().phase, "failed");
        EXPECT_EQ(finished().error, error);
        auto events = usage_events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(json::get_json_str(events[0], "type"), c.event);
        EXPECT_EQ(json::get_json_str(events[0], "error"), "hash_mismatch");
        // The extra value is a string in some cases and a number in others, so both sides are
        // compared as JSON text.
        EXPECT_EQ(json::to_json_text(*json::get_json_field(events[0], c.extra_key)), json::to_json_text(c.extra_value));
        EXPECT_EQ(json::get_json_str(events[0], "release_id"), kRelease);
    }
}

// The duration runs from `verify_started` to the present, so the download's own 2 ms are not part
// of it. The unpacked size comes from the outcome, not from the task's byte counts.
TEST_F(WorkerTest, ACompletionReportsTheTimeSinceTheDigestAndTheUnpackedSize) {
    record_task_outcome(*engine_, queued_task("lanterne"), TaskOutcome{TaskOutcome::End::completed, 5000, 9000});

    EXPECT_EQ(finished().phase, "completed");
    EXPECT_EQ(finished().bytes_done, finished().bytes_total);
    auto events = usage_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(json::get_json_str(events[0], "type"), "game_install_completed");
    EXPECT_EQ(json::get_json_uint(events[0], "duration_ms"), 1500u);
    EXPECT_EQ(json::get_json_uint(events[0], "unpacked"), 9000u);
    EXPECT_EQ(json::get_json_bool(events[0], "reinstall"), false);
    // The emptied queue must have reached the disk too, or a restart would find the completed task
    // again.
    EXPECT_EQ(test::read_file(dir_ / "config" / "tasks.json"), "[]\n");
}

// When the task has left the queue, only its progress entry is cleared. The run's 500 bytes are
// not added, so the stored figure stays at 1000, and neither a finished record nor an event
// appears.
TEST_F(WorkerTest, ATaskGoneFromTheQueueLeavesNoTrace) {
    engine_->lock()->tasks.clear();

    record_task_outcome(*engine_, queued_task("lanterne"), TaskOutcome::cancelled());

    auto state = engine_->lock();
    EXPECT_TRUE(state->progress.empty());
    EXPECT_TRUE(state->finished.empty());
    EXPECT_EQ(state->download_stats.at("lanterne").transferred, 1000u);
    EXPECT_TRUE(usage_events().empty());
    EXPECT_EQ(events_.count(net::kEventGameChanged), 0u);
}

}  // namespace
}  // namespace korvendil::engine
