// Library moves cut short, ended by the next start: every state a move can
// leave its folders and journal in, journals that must not be acted on, the
// move killed at each of its file-system calls and failing at each of them,
// on one volume and across volumes. Whatever happened, the start leaves one
// whole copy of the game where library.json points, nothing of it at the
// other place, no copy, journal or temporary, and the next move succeeds.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/install/sweeps.hpp"
#include "engine/layout.hpp"
#include "engine/library/library_move.hpp"
#include "engine_start/start_engine.hpp"
#include "fsutil/paths.hpp"
#include "fsutil/system_calls.hpp"
#include "json/json.hpp"
#include "store/library.hpp"
#include "testing/failing_calls.hpp"
#include "testing/system_support.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::engine_start {
namespace {

namespace fs = std::filesystem;
using test::entries_of;
using test::read_file;
using test::write_file;

using Files = std::map<std::string, std::string>;  // relative path to content

// The 20000-byte file can be cut in the middle, and the nested folders make a copy or deletion
// cross several levels. The second literal is split because E is a hex digit and would otherwise
// be read as part of the \x7f escape.
const Files kGame = {
    {"LISEZMOI.txt", "Bonne partie !\n"},
    {"bin/lanterne", "\x7f" "ELF lanterne"},
    {"data/monde.bin", std::string(20000, 'm')},
    {"data/niveaux/1.lvl", "niveau 1"},
};

void put_game(const fs::path& folder) {
    for (const auto& [path, content] : kGame) write_file(folder / path, content);
}

// What a copy or a deletion cut short leaves: some of the files.
void put_part_of_game(const fs::path& folder) {
    write_file(folder / "LISEZMOI.txt", kGame.at("LISEZMOI.txt"));
    // One file is whole, one stops at 7000 of its 20000 bytes and two are missing, so this folder
    // can't compare equal to kGame.
    write_file(folder / "data/monde.bin", kGame.at("data/monde.bin").substr(0, 7000));
}

// Maps relative paths to contents so that a folder compares with kGame in one step. Empty
// directories leave no trace in the map, which is why the checks that a folder is gone test its
// path instead.
Files files_of(const fs::path& folder) {
    Files files;
    std::error_code ec;
    // A missing folder gives an empty map rather than an exception, so a lost game shows up as a
    // failed comparison.
    if (!fs::is_directory(folder, ec)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).generic_string()] = read_file(entry.path());
    return files;
}

enum class Place { none, part, whole };

// Place::none creates nothing at all, not even an empty folder.
void put(const fs::path& folder, Place place) {
    if (place == Place::part) put_part_of_game(folder);
    if (place == Place::whole) put_game(folder);
}

// Holds a home with its config and data folders, plus a chosen folder as the target of the move. A
// test lays out files, library.json and perhaps a journal, calls start() to let recovery run, then
// checks the disk and tries another move. The state stays on disk between rounds, so tests that
// loop must clear home_ and chosen_ first.
class MoveRecoveryTest : public ::testing::Test {
protected:
    fs::path config_dir() const { return home_ / "config"; }
    fs::path old_root() const { return home_ / "data"; }
    // The move is given chosen_, but the library root is this subfolder of it; library.json and
    // the journals must name the subfolder.
    fs::path new_root() const { return chosen_ / "KORVENDIL"; }
    fs::path old_folder() const { return engine::games_dir(old_root()) / "lanterne"; }
    fs::path new_folder() const { return engine::games_dir(new_root()) / "lanterne"; }
    // The suffix is fixed so that the folder put on disk and the one written in the journal are
    // the same path.
    fs::path copy_folder() const { return engine::move_copy_path(new_folder(), "18c2f09a3b"); }
    fs::path journal() const { return engine::move_journal_path(config_dir(), "lanterne"); }

    engine::EngineConfig config() const {
        engine::EngineConfig c;
        c.data_dir = old_root();
        c.config_dir = config_dir();
        c.cache_dir = home_ / "cache";
        c.logs_dir = home_ / "logs";
        c.base_url = "https://127.0.0.1:9";
        c.origin = c.base_url;
        c.launcher_version = "1.4.0";
        c.updater_target = "linux";
        return c;
    }
    std::shared_ptr<engine::Engine> start() const {
        StartOptions options;
        // Each lookup answers that the variable is unset, so the environment of the machine
        // running the tests has no say in the start.
        options.environment = [](const char*) { return std::optional<std::string>(); };
        options.start_threads = false;
        return start_engine(config(), nullptr, {}, std::move(options));
    }

    // library.json with both roots (a move writes the new one before its
    // first journal) and the game at `folder`.
    void write_library(const fs::path& folder, bool with_new_root = true) const {
        store::LibraryFile library;
        library.roots = {old_root()};
        if (with_new_root) library.roots.push_back(new_root());
        store::InstalledGame game;
        game.game_id = "lanterne";
        game.release_id = "01KVAAA0000000000000000001";
        game.version = "1.0.0";
        game.revision = 1;
        game.install_dir = folder;
        game.installed_at = "2026-01-01T00:00:00Z";
        library.games.emplace("lanterne", game);
        ASSERT_TRUE(store::write_library_file(config_dir(), library));
    }
    // Reads the file on disk rather than the engine's memory, since the disk is what the next
    // start will go by. An unreadable file and a missing game both give nullopt.
    std::optional<fs::path> listed_folder() const {
        auto library = store::read_library_file(config_dir() / "library.json");
        if (!library.is_loaded() || !library.value()->games.contains("lanterne")) return std::nullopt;
        return library.value()->games.at("lanterne").install_dir;
    }

    // A move journal as the move writes it.
    static std::string journal_text(std::string_view method, std::string_view step, const fs::path& from,
                                    const fs::path& to, const std::optional<fs::path>& copy,
                                    std::string_view game_id = "lanterne") {
        // Doubled braces come out as single ones, and a missing copy is written as a bare null,
        // not as a quoted string. Paths are pasted in without JSON escaping, so they must hold no
        // quote or backslash.
        return fmt::format(
            "{{\n  \"game_id\": \"{}\",\n  \"from\": \"{}\",\n  \"to\": \"{}\",\n  \"method\": \"{}\",\n  \"step\": "
            "\"{}\",\n  \"copy\": {}\n}}\n",
            game_id, from.string(), to.string(), method, step, copy ? "\"" + copy->string() + "\"" : "null");
    }

    // After a start: library.json, and the engine, name one whole copy of the
    // game, nothing of it lies at the other place, and no copy, journal or
    // temporary is left.
    void expect_one_whole_copy(engine::Engine& engine, const std::string& what) {
        SCOPED_TRACE(what);
        const auto listed = listed_folder();
        ASSERT_TRUE(listed) << "the game left library.json";
        // Memory and disk have to agree: an engine that still named the old folder after recovery
        // would look for the game in the wrong place.
        EXPECT_EQ(engine.lock()->library.games.at("lanterne").install_dir, *listed);
        ASSERT_TRUE(*listed == old_folder() || *listed == new_folder()) << *listed;
        EXPECT_EQ(files_of(*listed), kGame) << *listed;
        const fs::path other = *listed == old_folder() ? new_folder() : old_folder();
        // Looks at the path itself without following it, so even a dangling link counts as
        // something left behind.
        EXPECT_FALSE(fs::exists(fs::symlink_status(other))) << "something of the game is left at " << other;
        EXPECT_TRUE(entries_of(engine::journal_dir(config_dir())).empty());
        // Both roots are searched because an abandoned copy lies in the new root even when the
        // game stays in the old one.
        for (const auto& root : {old_root(), new_root()}) {
            for (const auto& name : entries_of(engine::games_dir(root))) {
                EXPECT_FALSE(engine::is_move_copy_name(name)) << name;
                EXPECT_FALSE(engine::is_atomic_write_temporary(name)) << name;
            }
        }
        for (const auto& folder : {config_dir(), engine::journal_dir(config_dir())})
            for (const auto& name : entries_of(folder)) EXPECT_FALSE(engine::is_atomic_write_temporary(name)) << name;
    }

    // The move to the chosen folder, games included.
    Result<json::JsonValue> move(engine::Engine& engine) const {
        engine::LibraryDirEnvironment environment;
        // No such file is created here, so the mounts of the real machine do not influence the
        // move.
        environment.mount_table = home_ / "absent-mountinfo";
        return engine::set_library_dir(engine, chosen_.string(), true, environment);
    }

    // After a first start the next move succeeds and takes the game whole
    // into the new root.
    void expect_the_next_move_succeeds(engine::Engine& engine, const std::string& what) {
        SCOPED_TRACE(what);
        // Recovery may already have ended in the new folder. The same request must then still
        // succeed and leave the game there, so this check holds after both outcomes.
        const auto moved = move(engine);
        ASSERT_TRUE(moved) << moved.error().message;
        EXPECT_EQ(listed_folder(), new_folder());
        EXPECT_EQ(files_of(new_folder()), kGame);
        EXPECT_FALSE(fs::exists(old_folder()));
        EXPECT_TRUE(entries_of(engine::journal_dir(config_dir())).empty());
    }

    // A home with the game installed in the data folder's library, nothing moved.
    void fresh_home() const {
        // The previous round ends with the game in the new root, so both trees go before the game
        // is laid out again. library.json is then written with the old root only, which leaves it
        // to the move to add the new one.
        fs::remove_all(home_);
        fs::remove_all(chosen_);
        put_game(old_folder());
        write_library(old_folder(), false);
    }

    // In memory: the loops below start many engines and write many state files.
    test::TempDir dir_{test::TempDir::Place::memory};
    // Members are initialised in the order they are declared, so dir_ has to stay above the two
    // paths built from it.
    const fs::path home_ = dir_.path() / "home";
    // Not const, because KilledOrFailingMove points it at another volume in SetUp.
    fs::path chosen_ = dir_.path() / "nouveau";
};

// In these rows the new folder wins as soon as it holds the game under its final name, whatever
// library.json says; until then the old folder wins. A finished copy still under its copy name is
// therefore thrown away: "copy made, not yet renamed in" has two whole copies and ends in the old
// folder.
TEST_F(MoveRecoveryTest, EveryStateAMoveCanLeaveEndsWithOneWholeCopyWhereLibraryJsonPoints) {
    struct Row {
        const char* name;
        const char* method;
        const char* step;
        // What lies in old_folder(), copy_folder() and new_folder() when the start begins.
        Place from, copy, to;
        bool listed_new;   // library.json names the new folder
        bool expect_new;   // where the game must end
    };
    // Rows follow the order of the move, first by rename and then by copy. In "old folder half
    // deleted" the old folder holds part of the game and the new one all of it, so the start must
    // finish the deletion and keep the new folder.
    const Row rows[] = {
        {"rename journalled, nothing moved", "rename", "rename", Place::whole, Place::none, Place::none, false, false},
        {"renamed, library.json not yet written", "rename", "rename", Place::none, Place::none, Place::whole, false,
         true},
        {"renamed and listed, journal not yet deleted", "rename", "rename", Place::none, Place::none, Place::whole,
         true, true},
        {"copy journalled, no copy yet", "copy", "copy", Place::whole, Place::none, Place::none, false, false},
        {"copy half made", "copy", "copy", Place::whole, Place::part, Place::none, false, false},
        {"copy made, not yet renamed in", "copy", "copy", Place::whole, Place::whole, Place::none, false, false},
        {"copy renamed in, library.json not yet written", "copy", "copy", Place::whole, Place::none, Place::whole,
         false, true},
        {"copy renamed in and listed, old folder still whole", "copy", "copy", Place::whole, Place::none,
         Place::whole, true, true},
        {"old folder half deleted", "copy", "delete", Place::part, Place::none, Place::whole, true, true},
        {"old folder deleted, journal not yet", "copy", "delete", Place::none, Place::none, Place::whole, true, true},
    };
    for (const auto& row : rows) {
        fs::remove_all(home_);
        fs::remove_all(chosen_);
        put(old_folder(), row.from);
        put(copy_folder(), row.copy);
        put(new_folder(), row.to);
        write_library(row.listed_new ? new_folder() : old_folder());
        // A rename journal must say null here: a copy folder given with the rename method makes
        // the journal invalid, as the next test shows.
        const bool by_copy = std::string_view(row.method) == "copy";
        write_file(journal(), journal_text(row.method, row.step, old_folder(), new_folder(),
                                           by_copy ? std::optional(copy_folder()) : std::nullopt));

        auto engine = start();

        expect_one_whole_copy(*engine, row.name);
        // The check above accepts either folder as long as it is the only one; this line settles
        // which of the two it must be.
        EXPECT_EQ(listed_folder(), row.expect_new ? new_folder() : old_folder()) << row.name;
        expect_the_next_move_succeeds(*engine, row.name);
    }
}

TEST_F(MoveRecoveryTest, AJournalThatDoesNotReadOrNamesForeignFoldersIsDeletedAndNothingMoves) {
    // Ends in Games/lanterne like a real library folder, so its shape gives no ground for refusal,
    // only its place outside the listed roots.
    const fs::path elsewhere = dir_.path() / "ailleurs" / "Games" / "lanterne";
    // The name follows the pattern of a move's copy, but the folder is not in the new root's Games
    // folder.
    const fs::path foreign_copy = dir_.path() / "ailleurs" / "lanterne.copie-1a2b";
    struct Case {
        const char* name;
        std::string text;
        std::string file = "lanterne.move.json";
        // When false, library.json lists only the old root, so a journal that is otherwise well
        // formed names a new folder outside the known roots.
        bool with_new_root = true;
    };
    // In the last row the file name and the id inside agree, so the refusal comes from the id
    // "Lanterne" itself, with its capital.
    const Case cases[] = {
        {"not JSON", "{\"game_id\": \"lanterne\","},
        {"unknown step", journal_text("rename", "swap", old_folder(), new_folder(), std::nullopt)},
        {"copy method without a copy folder", journal_text("copy", "copy", old_folder(), new_folder(), std::nullopt)},
        {"rename with a copy folder", journal_text("rename", "rename", old_folder(), new_folder(), copy_folder())},
        {"old folder outside the roots", journal_text("rename", "rename", elsewhere, new_folder(), std::nullopt)},
        {"new folder outside the roots", journal_text("rename", "rename", old_folder(), elsewhere, std::nullopt)},
        {"new root not yet in library.json", journal_text("rename", "rename", old_folder(), new_folder(), std::nullopt),
         "lanterne.move.json", false},
        {"copy outside the new Games folder", journal_text("copy", "copy", old_folder(), new_folder(), foreign_copy)},
        {"game id other than the file's", journal_text("rename", "rename", old_folder(), new_folder(), std::nullopt),
         "brume.move.json"},
        {"no game id", journal_text("rename", "rename", old_folder(), new_folder(), std::nullopt, "Lanterne"),
         "Lanterne.move.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home_);
        fs::remove_all(chosen_);
        fs::remove_all(dir_.path() / "ailleurs");
        put_game(old_folder());
        // With a valid journal, a whole game here would win over the old folder, as in the test
        // above. Here it must stay untouched while library.json keeps naming the old one, so a
        // journal wrongly acted on shows at once.
        put_game(new_folder());
        put_game(elsewhere);
        put_part_of_game(foreign_copy);
        write_library(old_folder(), c.with_new_root);
        write_file(engine::journal_dir(config_dir()) / c.file, c.text);

        auto engine = start();

        EXPECT_FALSE(fs::exists(engine::journal_dir(config_dir()) / c.file));
        EXPECT_EQ(listed_folder(), old_folder());
        for (const auto& folder : {old_folder(), new_folder(), elsewhere}) EXPECT_EQ(files_of(folder), kGame) << folder;
        EXPECT_FALSE(files_of(foreign_copy).empty());
    }
}

// The sweep goes by the folder's name, not by what library.json lists: brume's copy is removed
// although no such game is listed, while zephyr, equally unlisted, stays.
TEST_F(MoveRecoveryTest, ACopyThatNoJournalNamesIsSweptAndOtherFoldersStay) {
    put_game(old_folder());
    write_library(old_folder());
    put_part_of_game(engine::move_copy_path(engine::games_dir(new_root()) / "brume", "77f0"));
    // The suffix is not hexadecimal, so this is not a move's copy and must survive, even though it
    // starts like one.
    put_part_of_game(engine::games_dir(old_root()) / "lanterne.copie-pas-hex");
    put_game(engine::games_dir(new_root()) / "zephyr");

    auto engine = start();

    EXPECT_EQ(entries_of(engine::games_dir(new_root())), (std::set<std::string>{"zephyr"}));
    EXPECT_EQ(entries_of(engine::games_dir(old_root())), (std::set<std::string>{"lanterne", "lanterne.copie-pas-hex"}));
}

// Every system call the move makes through the table counts; the child is
// killed at the n-th.
fsutil::SystemCalls killed_at(int n) {
    auto calls = fsutil::real_system_calls();
    // Shared because every wrapper below holds its own copy of the counting lambda; a plain int
    // captured by value would give each kind of call a separate count.
    auto count = std::make_shared<int>(0);
    auto counted = [count, n] {
        // The signal comes before the real call, so the n-th call does not take place. SIGKILL
        // can't be caught, so no destructor or clean-up code of the move runs.
        if (++*count == n) ::raise(SIGKILL);
    };
    // Taken before the entries are replaced, so that the wrappers reach the real functions and not
    // themselves.
    auto real = calls;
    // A kind of call not wrapped in this list would go uncounted, and the move would not be killed
    // at it.
    calls.open = [=](const char* p, int f, mode_t m) { counted(); return real.open(p, f, m); };
    calls.close = [=](int fd) { counted(); return real.close(fd); };
    calls.rename = [=](const char* a, const char* b) { counted(); return real.rename(a, b); };
    calls.fsync = [=](int fd) { counted(); return real.fsync(fd); };
    calls.write = [=](int fd, const void* d, std::size_t s) { counted(); return real.write(fd, d, s); };
    calls.read = [=](int fd, void* d, std::size_t s) { counted(); return real.read(fd, d, s); };
    calls.pread = [=](int fd, void* d, std::size_t s, off_t o) { counted(); return real.pread(fd, d, s, o); };
    return calls;
}

// Runs its tests with the chosen folder on the same volume as home, then on a tmpfs of its own. A
// rename can't cross from one mount to another, so the second run takes the move through its copy,
// delete and journal steps.
class KilledOrFailingMove : public MoveRecoveryTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        if (!GetParam()) return;
        volume_ = std::make_unique<test::TmpfsMount>(dir_.path() / "volume", "size=16m");
        // Mounting needs rights that many machines do not grant; the test is then skipped, not
        // failed.
        if (!volume_->mounted()) GTEST_SKIP() << "mounting a tmpfs is refused here";
        // A folder inside the mount rather than the mount point, because fresh_home removes
        // chosen_ and a mount point in use can't be removed.
        chosen_ = volume_->path() / "nouveau";
    }
    // Members of the derived class are destroyed before those of the base, so the mount object
    // goes before dir_, whose folder contains the mount point. Empty for the one-volume run.
    std::unique_ptr<test::TmpfsMount> volume_;
};

// Tries n = 1, 2, 3 and so on until the child exits by itself, which means the move made fewer
// than n calls. A move of 40 calls would be killed in 40 rounds and complete in round 41.
TEST_P(KilledOrFailingMove, AKillAtAnyCallEndsAtTheNextStartWithOneWholeCopy) {
    bool completed = false;
    for (int n = 1; !completed && n < 5000; ++n) {
        fresh_home();
        // The parent holds no engine at this point, so its start() after the child's death stands
        // for a real restart on what the dead process left.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto engine = start();
            // Installed after start(), so only the calls of the move are counted. The child then
            // leaves through _exit, which keeps it out of the rest of the loop and runs no exit
            // handlers inherited from the parent.
            const fsutil::ScopedSystemCalls scoped(killed_at(n));
            ::_exit(move(*engine) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // False for a child ended by a signal, which is how a killed round differs from the one
        // where the move ran to its end.
        completed = WIFEXITED(status);
        if (completed) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }

        auto engine = start();
        expect_one_whole_copy(*engine, fmt::format("killed at call {}", n));
        expect_the_next_move_succeeds(*engine, fmt::format("killed at call {}", n));
        // Stops at the first n that goes wrong, since later rounds would mostly bury that message
        // under similar ones.
        if (HasFailure()) return;
    }
    // Catches the loop running into its limit of 5000, where the kills would have stopped short of
    // the end of the move.
    EXPECT_TRUE(completed) << "the move never completed";
}

TEST_P(KilledOrFailingMove, AFailureOfAnyCallLeavesOneWholeCopyAndTheNextMoveSucceeds) {
    // Shared by the three lambdas below: the last one creates it, the first one moves with it, and
    // the second one checks and releases it. The last must therefore run before the first in each
    // round.
    std::shared_ptr<engine::Engine> engine;
    // The result of the move is ignored because a failed call may or may not make it fail; what
    // counts is where the game ends up.
    test::for_each_failing_call(
        [&](int) { (void)move(*engine); },
        [&](int n, bool) {
            const std::string what = fmt::format("call {} failed", n);
            {
                // The running engine names the folder that holds the game.
                const auto named = engine->lock()->library.games.at("lanterne").install_dir;
                // Checked before the restart, whose recovery could otherwise hide a running engine
                // that names the wrong folder.
                EXPECT_EQ(files_of(named), kGame) << what << ": " << named;
            }
            // Released first, so that the old engine and the restarted one do not work on the same
            // home at once.
            engine.reset();
            auto restarted = start();
            expect_one_whole_copy(*restarted, what);
            expect_the_next_move_succeeds(*restarted, what);
        },
        EIO,
        [&](int) {
            fresh_home();
            engine = start();
        });
}

INSTANTIATE_TEST_SUITE_P(OneVolumeAndAcross, KilledOrFailingMove, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             // Test names may hold only letters, digits and underscores, hence no
                             // spaces here.
                             return std::string(param.param ? "AcrossVolumes" : "OneVolume");
                         });

}  // namespace
}  // namespace korvendil::engine_start
