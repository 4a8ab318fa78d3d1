// A whole install, update, repair and reinstall of the test game over TLS:
// what lands on disk, in the engine state and in the events.
#include "engine/layout.hpp"
#include "install/install_fixture.hpp"
#include "store/library.hpp"
#include "testing/system_support.hpp"
#include "telemetry/counters.hpp"

namespace korvendil::install_test {
namespace {

// Checks what a successful run leaves behind, from a first install to an update, a repair, a
// reinstall and a change of release while the task is queued. Apart from the last test, which
// starts the real worker thread, tasks run on the test's own thread, so their results can be read
// as soon as the call returns. Those results come from the disk, the engine state and the events,
// which have to agree. A JSON file that does not parse is reported and read as null.
json::JsonValue read_json(const std::filesystem::path& path) {
    auto parsed = json::parse_json(test::read_file(path));
    EXPECT_TRUE(parsed.has_value()) << path;
    return parsed ? *parsed : json::json_null();
}

TEST_F(InstallTest, FirstInstallLeavesThePlayableGameItsRecordsAndNothingElse) {
    auto built = publish(release_spec(1));

    auto view = install("lanterne");

    // The folder holds the release, and the program runs.
    const auto folder = game_dir("lanterne");
    EXPECT_EQ(test::read_file(folder / "data" / "readme.txt"), "Bonne partie !\n");
    // The program must come out of the archive executable, or the start below would fail.
    EXPECT_EQ(test::mode_of(folder / "bin" / "lanterne"), 0755u);
    auto [out, status] = run_program(folder / "bin" / "lanterne");
    EXPECT_EQ(out, "test-game 1.0.0\n");
    EXPECT_EQ(status, 0);

    // The view the worker sent last: installed, with the completed task.
    EXPECT_EQ(text_of(view, "state"), "installed");
    EXPECT_EQ(text_of(task_of(view), "phase"), "completed");
    // The last step counted was the unpacking, now whole.
    EXPECT_EQ(json::get_json_uint(task_of(view), "bytes_done"), built.unpacked_size);
    EXPECT_EQ(json::get_json_uint(task_of(view), "bytes_total"), built.unpacked_size);
    const auto* installed_json = json::get_json_field(view, "installed");
    ASSERT_NE(installed_json, nullptr);
    EXPECT_EQ(text_of(*installed_json, "release_id"), built.release_id);
    EXPECT_EQ(json::get_json_uint(*installed_json, "size_bytes"), built.unpacked_size);

    // The install record lists every file with its size and digest.
    auto record = read_json(config() / "installs" / "lanterne.json");
    EXPECT_EQ(text_of(record, "release_id"), built.release_id);
    const auto* files = json::get_json_field(record, "files")->as_array();
    ASSERT_NE(files, nullptr);
    ASSERT_EQ(files->size(), 4u);
    const auto& readme = (*files)[2].as_array();
    ASSERT_NE(readme, nullptr);
    EXPECT_EQ(*(*readme)[0].as_string(), "data/readme.txt");
    // The text has 14 characters and a line break, each of one byte. The digest below has 64
    // characters, the length of a SHA-256 in hexadecimal.
    EXPECT_EQ(*(*readme)[1].as_uint(), 15u);
    EXPECT_EQ((*readme)[2].as_string()->size(), 64u);

    // library.json names the release, its digest and the root.
    auto library = store::read_library_file(config() / "library.json");
    // Read back from disk, so the checks below cover what a restart would find and not the state
    // in memory.
    ASSERT_TRUE(library.is_loaded());
    const auto& game = library.value()->games.at("lanterne");
    EXPECT_EQ(game.release_id, built.release_id);
    EXPECT_EQ(game.revision, 1u);
    EXPECT_EQ(game.install_dir, folder);
    EXPECT_EQ(game.archive_sha256, built.sha256);
    EXPECT_EQ(game.manifest, built.manifest);
    EXPECT_EQ(library.value()->security.at("lanterne").max_revision, 1u);

    // Nothing is left behind, and tasks.json is an empty queue.
    EXPECT_TRUE(test::entries_of(root() / "Downloads").empty());
    EXPECT_TRUE(test::entries_of(root() / "Games" / ".staging").empty());
    EXPECT_TRUE(test::entries_of(root() / "Games" / ".trash").empty());
    EXPECT_TRUE(test::entries_of(config() / "journal").empty());
    EXPECT_EQ(test::read_file(config() / "tasks.json"), "[]\n");

    // The page saw every phase in order, each at most once in a row.
    std::vector<std::string> states;
    // A state may be sent several times in a row, so repeats are dropped before the order is
    // compared. The list is read without its lock, as the run is over and no other thread sends.
    for (const auto& [event, payload] : events_) {
        EXPECT_EQ(event, net::kEventGameChanged);
        auto state = text_of(payload, "state");
        if (states.empty() || states.back() != state) states.push_back(state);
    }
    EXPECT_EQ(states, (std::vector<std::string>{"queued", "downloading", "verifying", "installing", "installed"}));

    // Usage events: started, completed download, completed install.
    ASSERT_EQ(usage_events("game_download_started").size(), 1u);
    EXPECT_EQ(json::get_json_bool(usage_events("game_download_started")[0], "auto"), false);
    auto downloaded = usage_events("game_download_completed");
    ASSERT_EQ(downloaded.size(), 1u);
    EXPECT_EQ(json::get_json_uint(downloaded[0], "bytes"), built.archive.size());
    EXPECT_EQ(json::get_json_uint(downloaded[0], "transferred"), built.archive.size());
    EXPECT_EQ(json::get_json_bool(downloaded[0], "resumed"), false);
    auto completed = usage_events("game_install_completed");
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(text_of(completed[0], "kind"), "install");
    EXPECT_EQ(json::get_json_bool(completed[0], "reinstall"), false);
    EXPECT_EQ(json::get_json_uint(completed[0], "unpacked"), built.unpacked_size);
    {
        std::lock_guard lock(engine_->telemetry->mutex);
        EXPECT_EQ(engine_->telemetry->state.games_installed, 1u);
    }
}

TEST_F(InstallTest, UpdateReplacesTheFolderKeepsLastPlayedAndRaisesTheRecord) {
    publish(release_spec(1));
    install("lanterne");
    // This file is in no release, so it shows whether the folder is replaced or merged into.
    test::write_file(game_dir("lanterne") / "saves" / "old-only.txt", "x");
    {
        auto state = engine_->lock();
        // Set by hand, since no game is played here; the update must carry it into the new library
        // entry.
        state->library.games.at("lanterne").last_played_at = "2026-01-01T10:00:00Z";
    }
    auto v2 = release_spec(2, "1.1.0", 2);
    v2.extra_files.push_back({"data/level-2.bin", std::string(5000, '2'), false, false});
    auto built = publish(v2);

    auto view = install("lanterne");

    EXPECT_EQ(text_of(view, "state"), "installed");
    // The request is the same as for a first install; the engine picks the kind itself.
    EXPECT_EQ(text_of(task_of(view), "kind"), "update");
    EXPECT_EQ(run_program(game_dir("lanterne") / "bin" / "lanterne").first, "test-game 1.1.0\n");
    EXPECT_FALSE(std::filesystem::exists(game_dir("lanterne") / "saves"));
    EXPECT_EQ(test::read_file(game_dir("lanterne") / "data" / "level-2.bin"), std::string(5000, '2'));
    auto game = installed("lanterne");
    ASSERT_TRUE(game);
    EXPECT_EQ(game->release_id, built.release_id);
    EXPECT_EQ(game->last_played_at, "2026-01-01T10:00:00Z");
    auto library = store::read_library_file(config() / "library.json");
    ASSERT_TRUE(library.is_loaded());
    EXPECT_EQ(library.value()->security.at("lanterne").max_revision, 2u);
    // Revision and digest move up together, because an archive of the same revision is later
    // compared by its digest.
    EXPECT_EQ(library.value()->security.at("lanterne").max_revision_sha256, built.sha256);
    EXPECT_TRUE(test::entries_of(root() / "Games" / ".trash").empty());
    EXPECT_EQ(usage_events("game_install_completed").size(), 2u);
}

TEST_F(InstallTest, RepairOfABrokenGameRestoresItsFilesAndClearsTheMark) {
    auto built = publish(release_spec(1));
    install("lanterne");
    std::filesystem::remove(game_dir("lanterne") / "data" / "readme.txt");
    {
        auto state = engine_->lock();
        // The test sets the mark itself and does not count on the engine noticing the missing
        // file.
        state->broken.insert("lanterne");
    }

    auto view = install("lanterne");

    EXPECT_EQ(text_of(task_of(view), "kind"), "repair");
    EXPECT_EQ(text_of(view, "state"), "installed");
    EXPECT_EQ(test::read_file(game_dir("lanterne") / "data" / "readme.txt"), "Bonne partie !\n");
    // Held to the end of the test, so the library is read through it and not through `installed`,
    // which locks by itself.
    auto state = engine_->lock();
    EXPECT_FALSE(state->broken.contains("lanterne"));
    EXPECT_EQ(state->library.games.at("lanterne").release_id, built.release_id);
}

TEST_F(InstallTest, InstallAfterAnUninstallIsReportedAsAReinstall) {
    publish(release_spec(1));
    {
        std::lock_guard lock(engine_->telemetry->mutex);
        // Stands for an earlier uninstall, which the test does not carry out.
        engine_->telemetry->state.counters.games["lanterne"].uninstalled = true;
    }

    install("lanterne");

    auto completed = usage_events("game_install_completed");
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(json::get_json_bool(completed[0], "reinstall"), true);
    // Taken only after `usage_events`, which locks the same mutex.
    std::lock_guard lock(engine_->telemetry->mutex);
    // The report uses up the flag, so one uninstall does not mark several later installs as
    // reinstalls.
    EXPECT_FALSE(engine_->telemetry->state.counters.games["lanterne"].uninstalled);
}

TEST_F(InstallTest, WithStatisticsOffTheCountIsKeptButNoEventIsQueued) {
    publish(release_spec(1));
    {
        std::lock_guard lock(engine_->telemetry->mutex);
        engine_->telemetry->state.enabled = false;
        engine_->telemetry->state.counters.games["lanterne"].uninstalled = true;
    }

    install("lanterne");

    std::lock_guard lock(engine_->telemetry->mutex);
    EXPECT_TRUE(engine_->telemetry->state.events.empty());
    EXPECT_EQ(engine_->telemetry->state.games_installed, 1u);
    // With no event queued the reinstall has not been reported, so the flag stays, unlike in the
    // test above.
    EXPECT_TRUE(engine_->telemetry->state.counters.games["lanterne"].uninstalled);
}

TEST_F(InstallTest, AQueuedTaskFollowsTheReleaseTheCatalogueNowOffers) {
    publish(release_spec(1));
    ASSERT_TRUE(engine::request_install(*engine_, "lanterne").has_value());
    // Published while the task is queued, so the catalogue no longer holds the first release; the
    // worker takes the offer it finds when it runs.
    auto newer = publish(release_spec(3, "1.2.0", 3));

    EXPECT_TRUE(engine::run_next_task(*engine_));

    auto done = finished("lanterne");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->phase, "completed");
    // The finished record names the release really installed, not the one first queued.
    EXPECT_EQ(done->release_id, newer.release_id);
    EXPECT_EQ(done->version, "1.2.0");
    EXPECT_EQ(installed("lanterne")->release_id, newer.release_id);
}

TEST_F(InstallTest, TheJobWorkerThreadRunsQueuedTasksAndStopsAtShutdown) {
    publish(release_spec(1));
    // The thread holds its own share of the engine, and from here on the locks are contended by
    // two threads.
    std::thread worker(engine::job_worker_thread, engine_);

    ASSERT_TRUE(engine::request_install(*engine_, "lanterne").has_value());
    // Looks every 10 ms, at most 3000 times, so about 30 s before giving up; `finished` holds the
    // lock only for each look.
    for (int i = 0; i < 3000 && !finished("lanterne"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    {
        auto state = engine_->lock();
        // Changed under the lock and announced after its release, so a worker that tests the flag
        // under the same lock cannot miss it just before it starts to wait.
        state->shutdown = true;
    }
    engine_->worker_cv.notify_all();
    // Returns only if the worker leaves its loop at shutdown.
    worker.join();

    auto done = finished("lanterne");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->phase, "completed");
}

}  // namespace
}  // namespace korvendil::install_test
