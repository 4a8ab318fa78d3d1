/*
 * Runs set_library_dir on real temporary folders and compares four views of the outcome: the
 * reply, the locked engine state, the JSON files on disk and the recorded events. LibraryMove
 * builds an engine with three installed games and a controlled environment, and its tests cover
 * renames within one volume and the refusals. CrossVolumeMove reuses that fixture but puts the
 * destination on another device, where a rename cannot work and games have to be copied.
 * KilledLibraryMove goes further and kills a forked child at successive system calls, then checks
 * from the parent what was left on disk. Smaller tests cover the helpers for sizes, copies and
 * error kinds.
 */
#include "engine/library/library_move.hpp"

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include <gtest/gtest.h>

#include "engine/install/install_record.hpp"
#include "engine/layout.hpp"
#include "engine/library/library_move_copy.hpp"
#include "engine/library/verify.hpp"
#include "fsutil/system_calls.hpp"
#include "library_fixture.hpp"
#include "store/load_rule.hpp"
#include "store/settings.hpp"

namespace korvendil::engine {
namespace {

namespace fs = std::filesystem;
using korvendil::testing::read_file;
using korvendil::testing::TempDir;
using korvendil::testing::write_file;
using testing::LibraryEngine;

// The optional error becomes a pointer, with null for no error. The pointer refers to the
// parameter, so it is valid only for the duration of the call.
json::JsonValue event(std::optional<std::string_view> id, std::uint64_t done, std::uint64_t total, bool finished,
                      std::optional<CoreError> error = std::nullopt) {
    return library_move_event(id, done, total, finished, error ? &*error : nullptr);
}

// The events 4 sent so far.
std::vector<json::JsonValue> move_events(const testing::EventRecorder& recorder) {
    std::vector<json::JsonValue> payloads;
    for (const auto& [number, payload] : recorder.events())
        if (number == 4) payloads.push_back(payload);
    return payloads;
}

// A size mismatch ends this helper before the loop can index past the shorter list, but it does
// not end the calling test, which goes on with its next statement.
void expect_events(const testing::EventRecorder& recorder, const std::vector<json::JsonValue>& expected) {
    const auto got = move_events(recorder);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(json::json_values_equal(got[i], expected[i]))
            << i << ": " << json::to_json_text(got[i]) << " != " << json::to_json_text(expected[i]);
}

// Compares the folder with the file list kept in the config folder, not with another copy of the
// game. A record that cannot be read gives false, so a lost record fails the test as surely as a
// damaged file.
bool game_is_whole(const fs::path& config_dir, const std::string& id, const fs::path& folder) {
    const auto files = read_install_record_files(install_record_path(config_dir, id));
    return files && installed_files_intact(folder, *files);
}

// Members are initialised in declaration order: setup first, since engine is made from it, then
// env. The constructor body runs after them and can therefore adjust env.
class LibraryMove : public ::testing::Test {
protected:
    // Points at a name that is never created, so the mounts of the machine running the tests play
    // no part in the result.
    LibraryMove() { env.mount_table = setup.dir / "absent-mountinfo"; }

    // Every move in these tests passes the fixture's env, so a test that needs other conditions
    // can change env before calling this.
    Result<json::JsonValue> move_to(const fs::path& folder, bool move_games = true) {
        return set_library_dir(*engine, folder.string(), move_games, env);
    }
    // Built from data_dir and not from the library entry, so it still names the original place
    // after a game has moved.
    fs::path old_folder(const std::string& id) const { return games_dir(setup.config().data_dir) / id; }
    // A file that is missing or cannot be loaded gives default settings, so a comparison with a
    // chosen folder fails instead of dereferencing nothing.
    store::Settings settings_on_disk() const {
        auto loaded = store::read_settings_file(setup.config().config_dir / "settings.json");
        return loaded.is_loaded() ? *loaded.value() : store::Settings{};
    }

    LibraryEngine setup;
    std::shared_ptr<Engine> engine = setup.make(setup.state_with_games({"brume", "lanterne", "zephyr"}));
    // Starts from the real process environment and clears windir, so a value set on the test
    // machine cannot influence which folders are accepted.
    LibraryDirEnvironment env = [] {
        LibraryDirEnvironment e = LibraryDirEnvironment::of_process();
        e.windir.reset();
        return e;
    }();
};

// The plain successful case: source and destination lie under the same temporary folder, and
// afterwards memory, disk and events must agree.
TEST_F(LibraryMove, MovesEveryGameOnOneVolumeAndStoresTheFolder) {
    const auto chosen = setup.dir / "nouveau";
    const auto reply = move_to(chosen);
    ASSERT_TRUE(reply) << reply.error().message;

    // Two paths must be kept apart: the settings store the folder as chosen, "nouveau", while the
    // reply, the library roots and the games use "nouveau/KORVENDIL" below it.
    const auto root = chosen / "KORVENDIL";
    EXPECT_EQ(*json::get_json_str(*reply, "library_dir"), root.string());
    EXPECT_TRUE(fs::is_directory(root / "Downloads"));
    // This guard lives until the end of the test, so the checks below go through state and never
    // call engine->lock() a second time.
    auto state = engine->lock();
    for (const std::string id : {"brume", "lanterne", "zephyr"}) {
        EXPECT_EQ(state->library.games.at(id).install_dir, root / "Games" / id);
        EXPECT_TRUE(game_is_whole(setup.config().config_dir, id, root / "Games" / id)) << id;
        EXPECT_FALSE(fs::exists(old_folder(id))) << id;
    }
    EXPECT_EQ(state->settings.library_dir, chosen);
    EXPECT_FALSE(state->library_move);
    EXPECT_TRUE(state->broken.empty()) << "the moved games pass the quick check";
    // The new root is added after the old one, which stays in the list even though its games have
    // left.
    EXPECT_EQ(state->library.roots, (std::vector<fs::path>{setup.config().data_dir, root}));
    EXPECT_EQ(settings_on_disk().library_dir, chosen);
    auto on_disk = store::read_library_file(setup.config().config_dir / "library.json");
    ASSERT_TRUE(on_disk.is_loaded());
    // Comparing the whole library shows that the last save happened after the last change in
    // memory, not just that some file was written.
    EXPECT_EQ(*on_disk.value(), state->library);
    // The second figure counts games already done when a game starts, so it runs 0, 1, 2 of 3. The
    // closing event has no game id, says 3 of 3 and sets finished.
    expect_events(setup.events, {event("brume", 0, 3, false), event("lanterne", 1, 3, false),
                                 event("zephyr", 2, 3, false), event(std::nullopt, 3, 3, true)});
}

// With move_games false the games keep their folders and no event names a game, but the closing
// event is still sent and still reads 3 of 3.
TEST_F(LibraryMove, WithoutMovingGamesOnlyTheSettingsChange) {
    const auto reply = move_to(setup.dir / "nouveau", /*move_games=*/false);
    ASSERT_TRUE(reply) << reply.error().message;
    auto state = engine->lock();
    EXPECT_EQ(state->library.games.at("brume").install_dir, old_folder("brume"));
    EXPECT_TRUE(fs::is_directory(old_folder("brume")));
    EXPECT_EQ(state->library.roots.front(), setup.config().data_dir) << "the old root stays for uninstalls";
    EXPECT_EQ(state->settings.library_dir, setup.dir / "nouveau");
    expect_events(setup.events, {event(std::nullopt, 3, 3, true)});
}

TEST_F(LibraryMove, ChoosingTheCurrentFolderAgainRenamesNothing) {
    ASSERT_TRUE(move_to(setup.dir / "nouveau"));
    // Deleted so that the file found at the end can only come from the second call, which must
    // save the settings even when no game has to move.
    fs::remove(setup.config().config_dir / "settings.json");
    const auto inode_before = fs::status(setup.dir / "nouveau/KORVENDIL/Games/brume").permissions();
    ASSERT_TRUE(move_to(setup.dir / "nouveau"));
    EXPECT_EQ(fs::status(setup.dir / "nouveau/KORVENDIL/Games/brume").permissions(), inode_before);
    EXPECT_EQ(engine->lock()->library.games.at("brume").install_dir, setup.dir / "nouveau/KORVENDIL/Games/brume");
    EXPECT_TRUE(fs::exists(setup.config().config_dir / "settings.json")) << "settings.json is rewritten";
    // The two roots are the data folder and nouveau/KORVENDIL; choosing the same folder again must
    // not add a duplicate.
    EXPECT_EQ(engine->lock()->library.roots.size(), 2u);
}

// Games are handled in id order, so this stops in the middle: brume has moved, lanterne meets the
// obstacle and zephyr is never tried. What was done is kept, not rolled back.
TEST_F(LibraryMove, StopsAtATargetThatExistsAndKeepsTheOldFolderInTheSettings) {
    const auto root = setup.dir / "nouveau" / "KORVENDIL";
    fs::create_directories(root / "Games");
    // Replace sets the mode to exactly 0700, whatever the umask gave the new folder.
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::replace);
    // fs::exists follows links and would answer false here, so the move has to look at the link
    // itself to notice it.
    fs::create_symlink("/nulle/part", root / "Games" / "lanterne");  // a dangling link counts

    const auto reply = move_to(setup.dir / "nouveau");
    ASSERT_FALSE(reply);
    const CoreError expected{"un dossier de jeu existe déjà à cet emplacement", ErrorKind::invalid_path};
    EXPECT_EQ(reply.error(), expected);
    auto state = engine->lock();
    EXPECT_EQ(state->library.games.at("brume").install_dir, root / "Games" / "brume");
    EXPECT_EQ(state->library.games.at("lanterne").install_dir, old_folder("lanterne"));
    EXPECT_EQ(state->library.games.at("zephyr").install_dir, old_folder("zephyr"));
    EXPECT_TRUE(fs::is_directory(old_folder("lanterne")));
    // The chosen folder is not stored after a partial move, although brume already lives there.
    // The library_move flag must be cleared too, or later operations would be refused as busy.
    EXPECT_FALSE(state->settings.library_dir);
    EXPECT_FALSE(state->library_move);
    // The file must already name brume's new folder, otherwise a restart after this failure would
    // look for the game where it no longer is.
    auto on_disk = store::read_library_file(setup.config().config_dir / "library.json");
    ASSERT_TRUE(on_disk.is_loaded());
    EXPECT_EQ(on_disk.value()->games.at("brume").install_dir, root / "Games" / "brume");
    // The closing event reports 3 of 3 even though one game moved; the attached error, the same as
    // in the reply, is what tells failure from success.
    expect_events(setup.events, {event("brume", 0, 3, false), event("lanterne", 1, 3, false),
                                 event(std::nullopt, 3, 3, true, expected)});
}

// Each case puts one obstacle in the state and expects its own error. A paused task counts as busy
// just as a running one would, and a move already under way gives the same message.
TEST_F(LibraryMove, RefusesWhileATaskAChangeOrAGameRuns) {
    struct Case {
        const char* label;
        std::function<void(EngineState&)> arrange;
        CoreError error;
    } cases[] = {
        {"paused task", [](EngineState& s) { s.tasks.push_back(TaskRecord{.game_id = "brume", .phase = "paused"}); },
         {"attendez la fin des téléchargements", ErrorKind::busy}},
        {"change", [](EngineState& s) { s.library_move = true; }, {"attendez la fin des téléchargements", ErrorKind::busy}},
        {"uninstall", [](EngineState& s) { s.uninstalling.insert("brume"); },
         {"attendez la fin de la désinstallation en cours", ErrorKind::busy}},
        {"running", [](EngineState& s) { s.running["brume"] = RunningGame{}; },
         {"fermez les jeux en cours avant de déplacer la bibliothèque", ErrorKind::game_running}},
    };
    for (const auto& c : cases) {
        EngineState before;
        {
            // The lock is released at the end of this block, before move_to runs, because the move
            // needs the engine state itself.
            auto state = engine->lock();
            c.arrange(*state);
            before.library = state->library;
        }
        const auto reply = move_to(setup.dir / "nouveau");
        ASSERT_FALSE(reply) << c.label;
        EXPECT_EQ(reply.error(), c.error) << c.label;
        auto state = engine->lock();
        EXPECT_EQ(state->library, before.library) << c.label;
        EXPECT_FALSE(state->settings.library_dir) << c.label;
        // Undoes whatever the case arranged, so the next one is refused for its own reason and not
        // for a leftover.
        state->tasks.clear();
        state->running.clear();
        state->uninstalling.clear();
        state->library_move = false;
    }
    // Checked once after the loop: none of the refusals may have sent even a first progress event.
    EXPECT_TRUE(move_events(setup.events).empty());
}

TEST_F(LibraryMove, NeverRenamesAFolderOutsideTheLibraryRoots) {
    // The last component is the game's id on purpose, so a matching name is not enough: the folder
    // must also lie under a known library root.
    const auto elsewhere = setup.dir / "ailleurs" / "brume";
    fs::create_directories(elsewhere);
    write_file(elsewhere / "document.txt", "à moi");
    engine->lock()->library.games.at("brume").install_dir = elsewhere;

    const auto reply = move_to(setup.dir / "nouveau");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), (CoreError{"dossier d'installation inattendu : déplacement refusé", ErrorKind::invalid_path}));
    EXPECT_EQ(read_file(elsewhere / "document.txt"), "à moi");
    EXPECT_FALSE(fs::exists(setup.dir / "nouveau/KORVENDIL/Games/brume"));
}

// A relative path is turned down before anything is recorded: the single initial root stays alone
// and no event goes out.
TEST_F(LibraryMove, RefusalsOfTheFolderRulesChangeNothing) {
    const auto reply = move_to("relatif/jeux");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind, ErrorKind::invalid_path);
    EXPECT_EQ(engine->lock()->library.roots.size(), 1u);
    EXPECT_TRUE(move_events(setup.events).empty());
}

// The two obstacles differ in reach. An uninstall of brume blocks brume but leaves zephyr free,
// while a library move blocks a game that has nothing else going on.
TEST(CheckNoLibraryChange, RefusesDuringAMoveAndDuringTheGamesUninstall) {
    EngineState state;
    EXPECT_TRUE(check_no_library_change(state, "brume"));
    state.uninstalling.insert("brume");
    EXPECT_EQ(check_no_library_change(state, "brume").error().kind, ErrorKind::busy);
    EXPECT_TRUE(check_no_library_change(state, "zephyr"));
    state.library_move = true;
    EXPECT_EQ(check_no_library_change(state, "zephyr").error(),
              (CoreError{"la bibliothèque est en cours de déplacement", ErrorKind::busy}));
}

TEST(DirSize, CountsRegularFilesOnly) {
    TempDir dir;
    write_file(dir / "a/un", "12345");
    write_file(dir / "a/b/deux", std::string(1000, 'x'));
    fs::create_symlink(dir / "a/b/deux", dir / "a/lien");
    fs::create_directory_symlink(dir / "a/b", dir / "a/lien-dossier");
    ASSERT_EQ(::mkfifo((dir / "a/tube").c_str(), 0600), 0);
    // 5 + 1000 bytes. Following the file link would add another 1000 and following the folder link
    // 1000 more, so 1005 shows that neither is followed.
    EXPECT_EQ(dir_size(dir / "a"), 1005u);
    // The rule holds for the starting path too: a link counts as 0, a regular file as its own
    // size, and a missing path as 0 rather than an error.
    EXPECT_EQ(dir_size(dir / "a/lien"), 0u);
    EXPECT_EQ(dir_size(dir / "a/b/deux"), 1000u);
    EXPECT_EQ(dir_size(dir / "absent"), 0u);
}

TEST(CopyDirRecursive, CopiesFoldersAndRegularFilesWithTheirModesAndSkipsTheRest) {
    TempDir dir;
    write_file(dir / "src/bin/jeu", "ELF");
    ::chmod((dir / "src/bin/jeu").c_str(), 0750);
    // The empty file and the empty folder carry no data, so a copy driven by content alone would
    // lose them.
    write_file(dir / "src/vide", "");
    fs::create_directories(dir / "src/dossier-vide");
    fs::create_symlink("/etc/passwd", dir / "src/lien");
    // Opening a FIFO for reading normally blocks until a writer appears, so the copy has to
    // recognise it by type before opening it, or this test would hang.
    ASSERT_EQ(::mkfifo((dir / "src/tube").c_str(), 0600), 0);

    ASSERT_TRUE(copy_dir_recursive(dir / "src", dir / "dst"));
    EXPECT_EQ(read_file(dir / "dst/bin/jeu"), "ELF");
    // The mask covers the special bits as well as rwx, so the mode has to be exactly 0750, not
    // merely include those bits.
    EXPECT_EQ(fs::status(dir / "dst/bin/jeu").permissions() & fs::perms::all, static_cast<fs::perms>(0750));
    EXPECT_TRUE(fs::exists(dir / "dst/vide"));
    EXPECT_TRUE(fs::is_directory(dir / "dst/dossier-vide"));
    // symlink_status examines the entry itself, so even a link whose target is gone would be
    // noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "dst/lien")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "dst/tube")));

    // The target now exists, and the second copy must fail instead of merging into it or
    // overwriting files.
    const auto again = copy_dir_recursive(dir / "src", dir / "dst");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, errors::IoErrorKind::AlreadyExists);
}

// The same condition can arrive as a raw errno or as an error kind, and both must be recognised.
// EACCES must not be, since a refused permission is a real failure and not a sign of two volumes.
TEST(IsCrossDevice, KnowsEXDEVByKindOrNumber) {
    EXPECT_TRUE(is_cross_device(errors::IoError::from_errno(EXDEV)));
    EXPECT_TRUE(is_cross_device(errors::IoError::of_kind(errors::IoErrorKind::CrossesDevices)));
    EXPECT_FALSE(is_cross_device(errors::IoError::from_errno(EACCES)));
}

// The library lies on the disk (/tmp) and the new folder in memory (/dev/shm),
// so every rename crosses volumes.
class CrossVolumeMove : public LibraryMove {
protected:
    TempDir memory{TempDir::Place::memory};
    // Compares device numbers because on a shared volume a rename would succeed and the copying
    // would go untested. Skipping here prevents the test body from running.
    void SetUp() override {
        struct stat disk{}, shm{};
        ASSERT_EQ(::stat(setup.dir.path().c_str(), &disk), 0);
        ASSERT_EQ(::stat(memory.path().c_str(), &shm), 0);
        if (disk.st_dev == shm.st_dev) GTEST_SKIP() << "the temporary folders share one volume here";
    }
};

TEST_F(CrossVolumeMove, CopiesChecksAndReplacesEachGame) {
    // Neither entry belongs to the recorded files, so the game still counts as whole when the copy
    // leaves them behind.
    fs::create_symlink("/etc/hostname", old_folder("brume") / "lien");
    ASSERT_EQ(::mkfifo((old_folder("brume") / "tube").c_str(), 0600), 0);
    const auto reply = move_to(memory / "jeux");
    ASSERT_TRUE(reply) << reply.error().message;

    const auto games = memory / "jeux/KORVENDIL/Games";
    for (const std::string id : {"brume", "lanterne", "zephyr"}) {
        EXPECT_TRUE(game_is_whole(setup.config().config_dir, id, games / id)) << id;
        EXPECT_FALSE(fs::exists(old_folder(id))) << id;
        EXPECT_EQ(engine->lock()->library.games.at(id).install_dir, games / id);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(games / "brume/lien"))) << "links are not carried over";
    EXPECT_FALSE(fs::exists(fs::symlink_status(games / "brume/tube")));
    // Looks for two kinds of leftovers: names containing ".copie-", and any entry beyond the three
    // games.
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(games)) {
        EXPECT_EQ(entry.path().string().find(".copie-"), std::string::npos) << entry.path();
        ++entries;
    }
    EXPECT_EQ(entries, 3u);
    EXPECT_TRUE(engine->lock()->broken.empty());
}

TEST_F(CrossVolumeMove, ACopyThatFailsHalfWayLeavesTheGameWhereItWas) {
    // A file inside the second game, so one game has already moved and part of another may be
    // copied when the failure comes.
    const std::string refused = (old_folder("lanterne") / "data/sons/vent.ogg").string();
    auto calls = fsutil::real_system_calls();
    // Kept aside before calls.open is replaced, so the wrapper has the real function to forward
    // every other path to.
    auto real_open = calls.open;
    calls.open = [real_open, refused](const char* path, int flags, mode_t mode) {
        if (path == refused) {
            // A replaced call must fail as the real one does, by returning -1 with errno set.
            // EACCES is 13 on Linux, which is the code in the expected message.
            errno = EACCES;
            return -1;
        }
        return real_open(path, flags, mode);
    };
    // Declared outside the block so the reply outlives the replaced calls; the checks below then
    // open lanterne's files normally.
    Result<json::JsonValue> reply = fail(ErrorKind::unknown, "");
    {
        fsutil::ScopedSystemCalls scoped(calls);
        reply = move_to(memory / "jeux");
    }
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(),
              (CoreError{"copie du jeu vers le nouveau dossier : PermissionDenied (code 13)", ErrorKind::io}));
    const auto games = memory / "jeux/KORVENDIL/Games";
    EXPECT_TRUE(game_is_whole(setup.config().config_dir, "brume", games / "brume")) << "moved before the failure";
    EXPECT_TRUE(game_is_whole(setup.config().config_dir, "lanterne", old_folder("lanterne")));
    EXPECT_TRUE(fs::is_directory(old_folder("zephyr")));
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(games)) left.push_back(entry.path().filename());
    // Only the finished game may be in the new folder: a partial lanterne there would make a later
    // attempt stop at an existing target.
    EXPECT_EQ(left, std::vector<fs::path>{"brume"}) << "the partial copy is deleted";
    auto state = engine->lock();
    EXPECT_EQ(state->library.games.at("lanterne").install_dir, old_folder("lanterne"));
    EXPECT_FALSE(state->settings.library_dir);
}

// Kills a child moving the library across volumes at its n-th file system
// call, for n = 1, 2, … until a move completes: whatever the point, the folder
// that library.json names for each game holds the whole game. The library lies
// in memory and the new folder on a tmpfs of its own (or on the disk where
// mounting is refused), so that flushing costs little.
TEST(KilledLibraryMove, LeavesEveryGameWholeWhereLibraryJsonSaysItIs) {
    LibraryEngine setup(TempDir::Place::memory);
    auto engine = setup.make(setup.state_with_games({"brume", "lanterne"}));
    TempDir disk;
    testing::ScopedTmpfs volume(disk / "volume", /*noexec=*/false);
    const auto move_target = disk / "volume" / "jeux";
    LibraryDirEnvironment env;
    env.mount_table = disk / "absent-mountinfo";

    const auto config_dir = setup.config().config_dir;
    const auto library_path = config_dir / "library.json";
    // The reference for every round: it gives each game's original folder and the library.json to
    // restore.
    const auto pristine = engine->lock()->library;
    // Written before the loop so that a child killed before its first save still leaves a
    // library.json for the parent to read.
    ASSERT_TRUE(store::write_library_file(config_dir, pristine));

    bool completed = false;
    // The limit only guards against a loop without end; if it is reached, the check after the loop
    // fails.
    for (int kill_at = 1; !completed && kill_at < 5000; ++kill_at) {
        // The child works on its own copy of the engine, so the parent's state never changes and
        // only the disk has to be restored between rounds.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto calls = fsutil::real_system_calls();
            auto count = std::make_shared<int>(0);
            // Counts before forwarding, so the n-th call itself never happens: with kill_at 3, two
            // calls are carried out and the third is not. SIGKILL cannot be caught, so no
            // destructor or cleanup gets to run.
            auto counted = [count, kill_at] {
                if (++*count == kill_at) ::raise(SIGKILL);
            };
            // The real functions are copied first and captured by value, so each wrapper forwards
            // to the real call and not to itself. One shared counter numbers the six kinds of call
            // together.
            auto open = calls.open;
            auto close = calls.close;
            auto rename = calls.rename;
            auto fsync = calls.fsync;
            auto write = calls.write;
            auto read = calls.read;
            calls.open = [=](const char* p, int f, mode_t m) { counted(); return open(p, f, m); };
            calls.close = [=](int fd) { counted(); return close(fd); };
            calls.rename = [=](const char* a, const char* b) { counted(); return rename(a, b); };
            calls.fsync = [=](int fd) { counted(); return fsync(fd); };
            calls.write = [=](int fd, const void* d, std::size_t n) { counted(); return write(fd, d, n); };
            calls.read = [=](int fd, void* d, std::size_t n) { counted(); return read(fd, d, n); };
            fsutil::ScopedSystemCalls scoped(calls);
            ::_exit(set_library_dir(*engine, move_target.string(), true, env) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child killed by a signal has not exited in this sense. The first normal exit means the
        // move ended before its kill_at-th call, so no later kill point is left to try.
        completed = WIFEXITED(status);
        if (completed) {
            // A move that returned an error also exits normally and ends the loop, so the exit
            // code has to be checked separately.
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }

        // Reads the file as a fresh start would. The count of 2 below keeps an empty library from
        // passing, since the loop over its games would then check nothing.
        const auto library = store::load_state_file(library_path, store::read_library_file, store::LibraryFile{},
                                                    *setup.time.engine_time().wall);
        ASSERT_EQ(library.games.size(), 2u) << "kill at " << kill_at;
        for (const auto& [id, game] : library.games)
            ASSERT_TRUE(game_is_whole(config_dir, id, game.install_dir)) << "kill at " << kill_at << ": " << id;

        // Every game back in the old root, from where library.json says it is.
        for (const auto& [id, game] : library.games) {
            const auto old = pristine.games.at(id).install_dir;
            // A game still recorded in its old folder has just been found whole there and needs no
            // repair.
            if (game.install_dir == old) continue;
            // A kill during the deletion of the old folder can leave part of it, and fs::copy
            // without an overwrite option fails on files that already exist.
            fs::remove_all(old);
            fs::copy(game.install_dir, old, fs::copy_options::recursive);
            // Ensures that the owner can read, write and run the program. The path is the same for
            // both games, and fs::permissions throws if the file is missing.
            fs::permissions(old / "bin/lanterne.x86_64", fs::perms::owner_all, fs::perm_options::add);
        }
        // Removes moved games and partial copies, since the next round would otherwise stop at a
        // target that exists. This comes after the copy back, which may need these folders as its
        // source.
        fs::remove_all(move_target);
        ASSERT_TRUE(store::write_library_file(config_dir, pristine));
    }
    EXPECT_TRUE(completed) << "the move never completed";
}

}  // namespace
}  // namespace korvendil::engine
