/*
 * Checks the pass that compares installed games with the catalogue and queues an update for each
 * one that is behind. Each test prepares a state, builds an engine on a temporary folder, applies
 * a catalogue where one is needed, then runs the pass. Results are read in three places that must
 * agree: the queue in memory, the saved tasks file and the recorded events. The catalogue has to
 * be applied first, because without one the pass does nothing.
 */
#include "engine/catalog/auto_update.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "catalog_document_fixture.hpp"
#include "engine/catalog/catalog_apply.hpp"
#include "json/json.hpp"
#include "net/event_sink.hpp"
#include "testing/engine/engine_fixture.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::engine {
namespace {

using testing::catalog_json;
using testing::installed_game;

// The record is filled by position, so adding or moving a field in TaskRecord means revisiting
// this line.
TaskRecord paused_install(const std::string& game_id) {
    return TaskRecord{game_id, testing::release_id_for(5), "1.5.0", "install", "paused", 10, 1000, std::nullopt,
                      "2026-11-01T00:00:00Z", "2026-11-01T00:00:00Z", false};
}

TEST(QueueAutoUpdates, QueuesOnlyInstalledGamesWithANewerUsableRelease) {
    // The catalogue offers revision 5 in every case, so 4 is behind, 5 is level and 6 is ahead;
    // only the first may lead to an update.
    struct Case {
        const char* name;
        std::uint64_t installed;                   // 0: not installed
        std::vector<std::uint64_t> library_revoked;
        // The waiting task is an install, not an update, which shows that a task of another kind
        // also blocks a new one.
        std::optional<TaskRecord> waiting;         // a task already in the queue for the game
        bool queued;
    } cases[] = {
        {"newer release", 4, {}, std::nullopt, true},
        {"newer release revoked in the library", 4, {5}, std::nullopt, false},
        {"a task waits already", 4, {}, paused_install("lanterne"), false},
        {"same revision", 5, {}, std::nullopt, false},
        {"installed revision higher", 6, {}, std::nullopt, false},
        {"not installed", 0, {}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        testing::ManualTime time;
        testing::EventRecorder events;
        EngineState state;
        if (c.installed != 0) state.library.games.emplace("lanterne", installed_game("lanterne", c.installed));
        // Indexing creates the security entry, so it is done only for the case that needs one; the
        // others run without any entry for the game.
        if (!c.library_revoked.empty()) state.library.security["lanterne"].revoked = c.library_revoked;
        if (c.waiting) state.tasks.push_back(*c.waiting);
        // The engine takes over the state, so later checks go through its lock. It is declared
        // after the folder, the time and the recorder, so it is destroyed before them.
        auto engine = testing::test_engine(dir.path(), std::move(state), time, events);
        ASSERT_TRUE(apply_catalog(*engine, catalog_json({{.id = "lanterne", .revision = 5}}), std::nullopt,
                                  kCatalogFromServer));

        queue_auto_updates(*engine);
        // The lock is taken once the pass has returned and is kept to the end of the iteration, so
        // the file and the events are compared with one unchanging queue.
        auto locked = engine->lock();
        // At most one task is expected: either the new update or the one that was waiting, never
        // both.
        const std::size_t expected_tasks = (c.queued || c.waiting) ? 1 : 0;
        ASSERT_EQ(locked->tasks.size(), expected_tasks) << c.name;
        if (c.queued) {
            const TaskRecord& task = locked->tasks.front();
            EXPECT_EQ(task.kind, "update") << c.name;
            EXPECT_TRUE(task.auto_) << c.name;
            EXPECT_EQ(task.phase, "queued") << c.name;
            EXPECT_EQ(task.release_id, testing::release_id_for(5)) << c.name;
            EXPECT_EQ(task.bytes_total, 1000u) << c.name;
        }
        if (c.waiting) {
            // The whole record is compared, so the pass may not touch the phase, the progress or
            // the dates of a task that is already there.
            EXPECT_EQ(locked->tasks.front(), *c.waiting) << c.name;
        }
        // tasks.json is written and every queued task announced, even when nothing was added.
        auto saved = read_tasks_file(dir / "config" / kTasksFileName);
        ASSERT_TRUE(saved.value()) << c.name;
        EXPECT_EQ(*saved.value(), locked->tasks) << c.name;
        // The recorder has been listening since the engine was built, so this count also shows
        // that applying the catalogue announces no game change by itself.
        EXPECT_EQ(events.count(net::kEventGameChanged), expected_tasks) << c.name;
    }
}

// A pass that queues nothing leaves tasks.json and its copy in place (the
// same inodes: a save renames a new file over each); one that queues a task
// writes them.
TEST(QueueAutoUpdates, TheTasksFileIsWrittenOnlyWhenTheQueueChanged) {
    test::TempDir dir;
    testing::ManualTime time;
    testing::EventRecorder events;
    EngineState state;
    // The game already has the catalogue's revision, so the first two passes have nothing to
    // queue.
    state.library.games.emplace("lanterne", installed_game("lanterne", 5));
    auto engine = testing::test_engine(dir.path(), std::move(state), time, events);
    ASSERT_TRUE(apply_catalog(*engine, catalog_json({{.id = "lanterne", .revision = 5}}), std::nullopt,
                              kCatalogFromServer));
    const auto file = dir / "config" / kTasksFileName;
    // Zero stands for a file that cannot be found, which lets one comparison check both existence
    // and identity.
    auto inode = [](const std::filesystem::path& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
    };
    queue_auto_updates(*engine);
    // The first pass creates the file although the queue is empty, because none existed yet. The
    // baseline is therefore taken after it, and the second pass is the one that must leave both
    // files alone.
    const ino_t first = inode(file);
    const ino_t first_copy = inode(file.string() + ".bak");
    ASSERT_NE(first, ino_t{0});
    queue_auto_updates(*engine);
    EXPECT_EQ(inode(file), first);
    EXPECT_EQ(inode(file.string() + ".bak"), first_copy);

    ASSERT_TRUE(apply_catalog(*engine, catalog_json({{.id = "lanterne", .revision = 6}}), std::nullopt,
                              kCatalogFromServer));
    queue_auto_updates(*engine);
    // The replacement is made while the old file is still there, so the two cannot have the same
    // inode number.
    EXPECT_NE(inode(file), first);
    auto saved = read_tasks_file(file);
    ASSERT_TRUE(saved.value());
    EXPECT_EQ(saved.value()->size(), 1u);
}

TEST(QueueAutoUpdates, ViewsOfTheWholeQueueGoOutInQueueOrder) {
    test::TempDir dir;
    testing::ManualTime time;
    testing::EventRecorder events;
    EngineState state;
    for (const char* id : {"brume", "lanterne", "exil"}) state.library.games.emplace(id, installed_game(id, 1));
    // This task's game is neither installed nor in the catalogue, yet it must be announced with
    // the rest of the queue.
    state.tasks.push_back(paused_install("zephyr"));
    auto engine = testing::test_engine(dir.path(), std::move(state), time, events);
    // The catalogue lists lanterne before brume, so the expected order cannot come from it. Exil
    // is offered at revision 1, the one installed, and gets no task.
    ASSERT_TRUE(apply_catalog(*engine,
                              catalog_json({{.id = "lanterne", .revision = 2}, {.id = "exil", .revision = 1},
                                            {.id = "brume", .revision = 3}}),
                              std::nullopt, kCatalogFromServer));
    queue_auto_updates(*engine);

    std::vector<std::string> announced;
    for (const auto& [number, view] : events.events()) {
        // Events are recorded from the start, so an event of any other kind, even from applying
        // the catalogue, would fail here.
        EXPECT_EQ(number, net::kEventGameChanged);
        announced.emplace_back(*json::get_json_str(view, "game_id"));
        EXPECT_EQ(json::get_json_str(view, "state"), announced.back() == "zephyr" ? "paused" : "queued");
    }
    // The queued task first, then the new ones in game-id order.
    EXPECT_EQ(announced, (std::vector<std::string>{"zephyr", "brume", "lanterne"}));
}

TEST(QueueAutoUpdates, DoesNothingWithTheSettingOffOrWithoutACatalogue) {
    // Each round removes one condition and keeps the rest: with the setting off there is a newer
    // release in the catalogue, and with it on there is no catalogue.
    for (bool setting_on : {false, true}) {
        test::TempDir dir;
        testing::ManualTime time;
        testing::EventRecorder events;
        EngineState state;
        state.settings.auto_update_games = setting_on;
        state.library.games.emplace("lanterne", installed_game("lanterne", 1));
        state.tasks.push_back(paused_install("zephyr"));
        auto engine = testing::test_engine(dir.path(), std::move(state), time, events);
        // With the setting on, no catalogue is in use yet.
        if (!setting_on) {
            ASSERT_TRUE(apply_catalog(*engine, catalog_json({{.id = "lanterne", .revision = 2}}), std::nullopt,
                                      kCatalogFromServer));
        }
        queue_auto_updates(*engine);
        EXPECT_EQ(engine->lock()->tasks.size(), 1u) << setting_on;
        // The waiting task is neither saved nor announced here, unlike in a pass that runs and
        // adds nothing. This shows that the function returns before either step.
        EXPECT_FALSE(std::filesystem::exists(dir / "config" / kTasksFileName)) << setting_on;
        EXPECT_TRUE(events.events().empty()) << setting_on;
    }
}

}  // namespace
}  // namespace korvendil::engine
