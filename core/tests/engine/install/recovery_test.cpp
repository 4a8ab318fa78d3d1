// Journal recovery at start-up against every point where a swap can be cut
// short, and the re-queue of the tasks that were running.
#include "engine/install/recovery.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/install/pipeline_swap.hpp"
#include "engine/install/sweeps.hpp"
#include "engine/layout.hpp"
#include "fsutil/atomic_write.hpp"
#include "json/json.hpp"
#include "store/load_rule.hpp"
#include "telemetry/context.hpp"
#include "testing/system_support.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::engine {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// The release installed before the swap. The library naming this one while a journal names kNew
// means that the swap did not finish.
const std::string kOld = "01KVAAA0000000000000000001";
// The release being swapped in; write_journal_file puts it in each journal it writes.
const std::string kNew = "01KVBBB0000000000000000002";

// What a game folder holds, told by the text of its version.txt; none means that the folder does
// not exist.
enum class Folder { none, old_version, new_version };

// One crash point: what lies on disk, what the journal and the library say,
// and what recovery must leave.
struct CrashPoint {
    const char* name;
    std::string_view stage;
    // The three places a version can be in during a swap: the game folder, the trash for the old
    // copy, and staging for the new one.
    Folder target, trash, staging;
    std::optional<std::string> library;  // the release the library names, if any
    std::optional<std::string> record;   // the release the install record names, if any
    Folder expect_target;
    std::optional<std::string> expect_record;
    bool expect_broken;
};

// Lays out one game, "lanterne", under a temporary home with its config and data folders. Tests
// place folder contents, a journal and perhaps an install record there, pass recovery a library
// built in memory, then look at what is left on disk.
class RecoveryTest : public ::testing::Test {
protected:
    fs::path config() const { return home_ / "config"; }
    fs::path root() const { return home_ / "data"; }
    fs::path target() const { return games_dir(root()) / "lanterne"; }
    // Sits directly inside the trash folder, as staging() does in its own. Recovery rejects a
    // journal whose trash path lies deeper or elsewhere.
    fs::path trash() const { return trash_dir(root()) / "lanterne-1a2b"; }
    fs::path staging() const { return staging_dir(root()) / "lanterne-3c4d"; }
    fs::path journal() const { return journal_path(config(), "lanterne"); }
    fs::path record() const { return install_record_path(config(), "lanterne"); }

    // For none nothing is created, so the folder is absent rather than empty. Recovery has to tell
    // a missing game folder from a present one.
    static void put(const fs::path& folder, Folder content) {
        if (content == Folder::none) return;
        write_file(folder / "version.txt", content == Folder::old_version ? "old" : "new");
    }
    // Any text other than "old" counts as the new version.
    static Folder content_of(const fs::path& folder) {
        if (!fs::exists(folder)) return Folder::none;
        return read_file(folder / "version.txt") == "old" ? Folder::old_version : Folder::new_version;
    }

    // The root is listed even when no game is, because recovery accepts only journal paths that
    // lie under a library root. Without it the first-install cases would be rejected as foreign.
    store::LibraryFile library_naming(const std::optional<std::string>& release) const {
        store::LibraryFile library;
        library.roots = {root()};
        if (release) {
            store::InstalledGame game;
            game.game_id = "lanterne";
            game.release_id = *release;
            game.install_dir = target();
            library.games.emplace("lanterne", game);
        }
        return library;
    }

    // The assertion ends only this helper, not the calling test, so a failed write shows up as a
    // test failure while the test goes on.
    void write_journal_file(std::string_view stage, const fs::path& to, const fs::path& from_trash,
                            const fs::path& from_staging) const {
        ASSERT_TRUE(write_journal(journal(), journal_json(stage, to, from_trash, from_staging, kNew)));
    }

    std::shared_ptr<telemetry::TelemetryContext> statistics(bool enabled) const {
        telemetry::TelemetryConfig config{.config_dir = home_ / "config", .clock = std::make_shared<clock::SystemClock>()};
        return telemetry::make_telemetry_context(std::move(config), enabled, {}, {}, {});
    }
    // Counts only the interruption events for this game, so other events in the context do not
    // disturb the expected number.
    static std::size_t interrupted_events(telemetry::TelemetryContext& context) {
        std::size_t count = 0;
        for (const auto& event : context.state.events) {
            if (json::get_json_str(event, "type") == "game_install_interrupted" &&
                json::get_json_str(event, "game_id") == "lanterne") {
                ++count;
            }
        }
        return count;
    }

    // Must stay above home_, which is initialised from it.
    test::TempDir dir_;
    const fs::path home_ = dir_.path();
};

// The library decides. If it names the journal's release and the game folder is there, the new
// version stays; if it still names the old one, the old copy comes back from the trash. In every
// case staging, trash and journal are gone afterwards.
TEST_F(RecoveryTest, EveryCrashPointOfASwapEndsWithOneWholeVersion) {
    // The rows follow the order of a swap: journal, old version to the trash, new version into
    // place, install record, library, journal marked recorded. In "install record written" the
    // library says kOld but the record says kNew, so the old folder returns, the record that does
    // not describe it is deleted, and the game is marked broken. In "first install in place,
    // unrecorded" there is no old copy to return to: the new folder stays, but its record goes.
    const CrashPoint points[] = {
        // An update: the old version is in the library.
        {"journal written, nothing moved", kJournalSwap, Folder::old_version, Folder::none, Folder::new_version, kOld,
         kOld, Folder::old_version, kOld, false},
        {"old version in the trash", kJournalSwap, Folder::none, Folder::old_version, Folder::new_version, kOld, kOld,
         Folder::old_version, kOld, false},
        {"new version in place", kJournalSwap, Folder::new_version, Folder::old_version, Folder::none, kOld, kOld,
         Folder::old_version, kOld, false},
        {"install record written", kJournalSwap, Folder::new_version, Folder::old_version, Folder::none, kOld, kNew,
         Folder::old_version, std::nullopt, true},
        {"library written, journal not yet", kJournalSwap, Folder::new_version, Folder::old_version, Folder::none,
         kNew, kNew, Folder::new_version, kNew, false},
        {"recorded", kJournalRecorded, Folder::new_version, Folder::old_version, Folder::none, kNew, kNew,
         Folder::new_version, kNew, false},
        // A first install: nothing in the library.
        {"first install, nothing moved", kJournalSwap, Folder::none, Folder::none, Folder::new_version, std::nullopt,
         std::nullopt, Folder::none, std::nullopt, false},
        {"first install in place, unrecorded", kJournalSwap, Folder::new_version, Folder::none, Folder::none,
         std::nullopt, kNew, Folder::new_version, std::nullopt, false},
        {"first install, library written", kJournalSwap, Folder::new_version, Folder::none, Folder::none, kNew, kNew,
         Folder::new_version, kNew, false},
    };
    for (const auto& point : points) {
        SCOPED_TRACE(point.name);
        // Every row starts from an empty home, so nothing left by the previous crash point can
        // decide this one.
        fs::remove_all(home_);
        put(target(), point.target);
        put(trash(), point.trash);
        put(staging(), point.staging);
        // The journal built by hand below carries no earlier record, so a record naming the wrong
        // release can only be deleted, not restored.
        if (point.record) write_file(record(), "{\"release_id\": \"" + *point.record + "\", \"files\": []}\n");
        write_journal_file(point.stage, target(), trash(), staging());
        auto context = statistics(true);

        auto result = recover_journals(config(), library_naming(point.library), context.get());

        EXPECT_EQ(content_of(target()), point.expect_target);
        EXPECT_FALSE(fs::exists(staging()));
        EXPECT_FALSE(fs::exists(journal()));
        EXPECT_EQ(fs::exists(trash()), false);
        if (point.expect_record) {
            EXPECT_NE(read_file(record()).find(*point.expect_record), std::string::npos);
        } else {
            EXPECT_FALSE(fs::exists(record()));
        }
        EXPECT_EQ(result.broken.contains("lanterne"), point.expect_broken);
        EXPECT_TRUE(result.kept_trash.empty());
        // The stage alone decides the count. A swap whose library was already written still counts
        // once, because its journal was not yet marked recorded.
        EXPECT_EQ(interrupted_events(*context), point.stage == kJournalSwap ? 1u : 0u);
    }
}

TEST_F(RecoveryTest, ARepairCutAfterTheOldCopyWentToTheTrashPutsItBack) {
    // A repair reinstalls the release the library already names: that alone
    // does not make the swap done while the game folder is missing.
    put(trash(), Folder::old_version);
    put(staging(), Folder::new_version);
    write_journal_file(kJournalSwap, target(), trash(), staging());

    (void)recover_journals(config(), library_naming(kNew), nullptr);

    // Moving staging into place would give the new version here, so the old content shows that
    // recovery goes back and not forward.
    EXPECT_EQ(content_of(target()), Folder::old_version);
    EXPECT_FALSE(fs::exists(trash()));
}

// A journal's paths tell recovery what to move and delete, so each must be the expected folder of
// the game that the file name gives. One wrong path is enough to discard the whole journal.
TEST_F(RecoveryTest, AJournalThatDoesNotReadOrNamesForeignFoldersIsDeletedAndNothingMoves) {
    const fs::path elsewhere = home_ / "elsewhere";
    struct Case {
        const char* name;
        std::string file;  // journal file name
        std::string text;  // its content; empty: a well-formed journal over the paths below
        fs::path to, from_trash, from_staging;
    };
    // The first three cases do not read as a journal. The others are well formed with one thing
    // wrong each; in the last one the target matches the file name, so only the id itself is at
    // fault.
    const Case cases[] = {
        {"not JSON", "lanterne.json", "{\"stage\": \"swap\",", {}, {}, {}},
        {"member missing", "lanterne.json", "{\"stage\": \"swap\", \"target\": \"x\", \"trash\": \"y\"}", {}, {}, {}},
        {"member not a text", "lanterne.json", "{\"stage\": 1, \"target\": \"x\", \"trash\": \"y\", \"staging\": \"z\"}",
         {}, {}, {}},
        {"target outside the roots", "lanterne.json", "", elsewhere / "Games" / "lanterne", trash(), staging()},
        {"target of another game", "lanterne.json", "", games_dir(root()) / "autre", trash(), staging()},
        {"trash outside the trash folder", "lanterne.json", "", target(), elsewhere / "old", staging()},
        {"trash nested deeper", "lanterne.json", "", target(), trash() / "inner", staging()},
        {"trash climbing out", "lanterne.json", "", target(), trash_dir(root()) / ".." / "kept", staging()},
        {"staging is the staging folder itself", "lanterne.json", "", target(), trash(), staging_dir(root())},
        {"stem that is no game id", "Lanterne.json", "", games_dir(root()) / "Lanterne", trash(), staging()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home_);
        put(target(), Folder::old_version);
        put(trash(), Folder::old_version);
        put(staging(), Folder::new_version);
        // Real folders stand at the foreign places, so that a recovery acting on those paths would
        // visibly destroy something.
        put(elsewhere / "Games" / "lanterne", Folder::old_version);
        put(elsewhere / "old", Folder::old_version);
        put(games_dir(root()) / "kept", Folder::old_version);
        const fs::path file = journal_dir(config()) / c.file;
        if (c.text.empty()) {
            // The recorded stage is the telling one: if the journal were accepted, recovery would
            // clear its trash and staging folders, and the checks below would fail.
            ASSERT_TRUE(write_journal(file, journal_json(kJournalRecorded, c.to, c.from_trash, c.from_staging, kNew)));
        } else {
            write_file(file, c.text);
        }

        (void)recover_journals(config(), library_naming(kOld), nullptr);

        EXPECT_FALSE(fs::exists(file));
        for (const auto& untouched : {target(), trash(), staging(), elsewhere / "Games" / "lanterne", elsewhere / "old",
                                      games_dir(root()) / "kept"}) {
            EXPECT_TRUE(fs::exists(untouched / "version.txt")) << untouched;
        }
    }
}

TEST_F(RecoveryTest, AFailedRestoreKeepsTheJournalAndTheTrashAndMarksTheGameBroken) {
    // A trash folder that is a mount point cannot be renamed.
    put(target(), Folder::new_version);
    // The order matters: the folder must exist to be mounted on, and the old version is written
    // only after the mount, which would otherwise hide it.
    fs::create_directories(trash());
    test::TmpfsMount mount(trash(), "size=64k");
    if (!mount.mounted()) GTEST_SKIP() << "mounting is refused here";
    put(trash(), Folder::old_version);
    put(staging(), Folder::new_version);
    write_journal_file(kJournalSwap, target(), trash(), staging());

    auto result = recover_journals(config(), library_naming(kOld), nullptr);

    // The journal and the old copy both stay, so what is needed to undo the swap is still on disk.
    // Staging is removed all the same, since the undo does not use it.
    EXPECT_TRUE(fs::exists(journal()));
    EXPECT_EQ(content_of(trash()), Folder::old_version);
    EXPECT_FALSE(fs::exists(staging()));
    EXPECT_TRUE(result.broken.contains("lanterne"));
    // Tells the caller which trash folders still hold the only old copy; the sweep needs this
    // list.
    ASSERT_EQ(result.kept_trash.size(), 1u);

    // The sweep that follows leaves that trash folder alone.
    sweep_library_root(root(), {}, 1700000000, result.kept_trash);
    EXPECT_EQ(content_of(trash()), Folder::old_version);
}

// Switching statistics off drops the event but not the recovery: the journal is still dealt with
// and deleted.
TEST_F(RecoveryTest, AnInterruptedSwapIsCountedOnlyWhileStatisticsAreOn) {
    put(target(), Folder::old_version);
    write_journal_file(kJournalSwap, target(), trash(), staging());
    auto context = statistics(false);

    (void)recover_journals(config(), library_naming(kOld), context.get());

    EXPECT_EQ(interrupted_events(*context), 0u);
    EXPECT_FALSE(fs::exists(journal()));
}

// Uses the real swap_into_place instead of a journal built by hand. The journal it leaves lets
// recovery bring the old record back, where the hand-built one ends with a deleted record and a
// broken game.
TEST_F(RecoveryTest, AnUpdateUndoneAfterItsRecordWasWrittenGetsThePreviousRecordBack) {
    // The old version is installed with its record; the update swaps the new
    // one in and writes its record, and is killed before library.json.
    put(target(), Folder::old_version);
    // Lists one file, version.txt, with size 3 for the three letters of "old". The list is not
    // empty, so a record restored with only its release id would not compare equal.
    const auto old_record = json::make_json_object(
        {{"release_id", json::make_json_string(kOld)},
         {"files", json::json_array({json::json_array({json::make_json_string("version.txt"), json::json_uint(3),
                                                        json::make_json_string(std::string(64, 'a'))})})}});
    ASSERT_TRUE(fsutil::write_json_atomic(record(), old_record));
    put(staging(), Folder::new_version);
    fs::create_directories(trash_dir(root()));
    // After this call the new version is in place, the old one is in swap->trash and the journal
    // is on disk, while the record still names kOld until the next write.
    auto swap = swap_into_place(config(), root(), "lanterne", kNew, staging());
    ASSERT_TRUE(swap) << swap.error().message;
    ASSERT_TRUE(fsutil::write_json_atomic(
        record(), json::make_json_object({{"release_id", json::make_json_string(kNew)}, {"files", json::json_array({})}})));

    auto result = recover_journals(config(), library_naming(kOld), nullptr);

    EXPECT_EQ(content_of(target()), Folder::old_version);
    EXPECT_FALSE(fs::exists(swap->trash));
    EXPECT_FALSE(fs::exists(journal()));
    // The backup is checked as well as the record, so that neither file can still describe the
    // undone release.
    for (const auto& file : {record(), store::backup_path_of(record())}) {
        auto restored = json::parse_json(read_file(file));
        ASSERT_TRUE(restored) << file;
        EXPECT_TRUE(json::json_values_equal(*restored, old_record)) << file << ": " << read_file(file);
    }
    EXPECT_FALSE(result.broken.contains("lanterne")) << "the old version is whole and keeps its record";
}

// Both kinds of journal share one folder. This text has none of the swap members, so without the
// exception for its name it would be deleted like any other journal that does not read.
TEST_F(RecoveryTest, MoveJournalsAreLeftToMoveRecovery) {
    const fs::path move_journal = journal_dir(config()) / "lanterne.move.json";
    write_file(move_journal, "{\"game_id\": \"lanterne\"}\n");

    (void)recover_journals(config(), library_naming(kOld), nullptr);

    EXPECT_TRUE(fs::exists(move_journal));
}

// Only a task that was started automatically and was waiting or running comes back as "queued".
// The same task started by hand comes back as "paused", even if it was merely queued.
TEST(RequeueTasks, RunningTasksComeBackQueuedWhenAutomaticElsePausedAndFinishedOnesGo) {
    std::vector<TaskRecord> tasks;
    // Each row is a phase and its automatic flag. "paused" with true stays paused, so the flag
    // does not wake a paused task, and the unknown phase "whatever" is dropped like a finished
    // one.
    const std::pair<const char*, bool> rows[] = {
        {"queued", false}, {"downloading", false}, {"verifying", true}, {"installing", false}, {"paused", true},
        {"completed", false}, {"failed", true}, {"cancelled", false}, {"queued", true}, {"whatever", false},
    };
    for (const auto& [phase, automatic] : rows) {
        TaskRecord task;
        // The id is the row's index, counted before the push, so the third row becomes "jeu-2".
        task.game_id = "jeu-" + std::to_string(tasks.size());
        task.phase = phase;
        task.auto_ = automatic;
        tasks.push_back(task);
    }

    requeue_interrupted_tasks(tasks);

    std::vector<std::pair<std::string, std::string>> left;
    for (const auto& task : tasks) left.emplace_back(task.game_id, task.phase);
    // Tasks 5, 6, 7 and 9 are gone, and those left keep their order.
    EXPECT_EQ(left, (std::vector<std::pair<std::string, std::string>>{{"jeu-0", "paused"},
                                                                       {"jeu-1", "paused"},
                                                                       {"jeu-2", "queued"},
                                                                       {"jeu-3", "paused"},
                                                                       {"jeu-4", "paused"},
                                                                       {"jeu-8", "queued"}}));
}

}  // namespace
}  // namespace korvendil::engine
