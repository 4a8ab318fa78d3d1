// Every way a run can fail after the download and before the install is
// recorded, and the release checks in their order: the error, the usage
// event, and what stays on disk.
#include <sys/stat.h>

#include "install/install_fixture.hpp"
#include "store/library.hpp"
#include "testing/system_support.hpp"

namespace korvendil::install_test {
namespace {

using namespace std::chrono_literals;

// Runs installs and updates of the test game on the test's own thread and checks what a refusal or
// failure leaves behind. The usual path is to publish a release, queue the game, spoil something,
// run the one task, then read its finished record, the usage events and the disk. Tables of cases
// share one service, whose request list is not cleared between cases, so each case gets an empty
// home and release numbers of its own. The running-game test drives the engine directly, because
// neither of its cases ends in failure.
class FailureTest : public InstallTest {
protected:
    // Queues the game, lets `prepare` change the engine or the disk, runs the task.
    engine::TaskRecord run_failing(const std::function<void()>& prepare = {}) {
        // The order matters: `prepare` runs once the task is queued, so it can change what the
        // queue accepted before the worker looks at it. It may take the engine lock, since none is
        // held here.
        EXPECT_TRUE(engine::request_install(*engine_, "lanterne").has_value());
        if (prepare) prepare();
        EXPECT_TRUE(engine::run_next_task(*engine_));
        auto done = finished("lanterne");
        EXPECT_TRUE(done && done->phase == "failed");
        return done ? *done : engine::TaskRecord{};
    }
    // Empties the home folder before the new engine is built on it, so no library, queue or part
    // file of the last case is found. The waiter, the clock and the received views carry over,
    // while usage events belong to the new engine.
    void fresh_engine(manifest::Keyring keyring, std::string launcher = "1.4.0") {
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_);
        engine_ = make_test_engine(std::move(keyring), std::move(launcher));
    }
};

// The order shows in the cases that break two rules at once: the error names the check that came
// first. A refusal must come before the download, so neither folder exists and the service has
// seen no request for the archive.
TEST_F(FailureTest, ReleaseChecksRefuseInTheirOrderAndTouchNoFolder) {
    struct Case {
        const char* name;
        std::function<void(ReleaseSpec&)> spec;
        std::function<void(manifest::Keyring&)> keyring;
        std::function<void(engine::EngineState&, BuiltRelease&)> state;  // after queuing
        std::string launcher;
        CoreError error;
    };
    auto revoke_key = [](manifest::Keyring& keys) { keys.revoked_key_ids.push_back(keys.trusted_keys[0].key_id); };
    auto too_old = [](ReleaseSpec& spec) { spec.min_launcher_version = "1.4.1"; };
    // Writes what the library remembers of the game: highest revision accepted, digest of its
    // archive, revoked revisions. The inner lambda copies the values because it runs after this
    // call has returned.
    auto security = [](std::uint64_t max, std::string sha, std::vector<std::uint64_t> revoked) {
        return [=](engine::EngineState& state, BuiltRelease&) {
            state.library.security["lanterne"] = {max, sha, revoked};
        };
    };
    // Releases here have revision 1. A remembered maximum of 5 or 2 makes that a rollback; a
    // maximum of 1 passes only with the same digest, which 64 times 'f' is not; a maximum of 0
    // lets revision 1 through to the revoked list, which holds it. The row with 5 still reports
    // the platform, and the row with 2 reports the rollback although the launcher is too old as
    // well.
    const Case cases[] = {
        {"no release any more", {}, {},
         [](engine::EngineState& state, BuiltRelease&) { changed_catalog(state).releases.clear(); }, "1.4.0",
         {"cette version n'est plus proposée", ErrorKind::server}},
        {"revoked key, before the launcher version", too_old, revoke_key, {}, "1.4.0",
         {"clé de signature inconnue ou révoquée", ErrorKind::signature_invalid}},
        {"signature of another manifest", {}, {},
         [](engine::EngineState& state, BuiltRelease&) {
             auto& release = changed_catalog(state).releases.at("lanterne");
             // Signed by the same builder, but over the manifest plus one space, so the key is
             // accepted and the comparison with the manifest fails.
             release.signature = builder_->sign(release.manifest + " ");
         },
         "1.4.0", {"la signature ne correspond pas au manifeste", ErrorKind::signature_invalid}},
        {"catalogue names another revision", {}, {},
         [](engine::EngineState& state, BuiltRelease&) { changed_catalog(state).releases.at("lanterne").revision = 9; }, "1.4.0",
         {"le manifeste ne correspond pas au catalogue", ErrorKind::manifest_invalid}},
        {"wrong platform, before the rollback",
         [](ReleaseSpec& spec) {
             spec.platform = "windows-x64";
             spec.executable = "lanterne.exe";
         },
         {}, security(5, "", {}), "1.4.0",
         {"paquet prévu pour « windows-x64 », incompatible avec ce système (linux-x64)",
          ErrorKind::incompatible_platform}},
        {"older revision, before the launcher version", too_old, {}, security(2, "", {}), "1.4.0",
         {"version plus ancienne que celle déjà acceptée : refusée", ErrorKind::rollback_rejected}},
        {"same revision, another archive", {}, {}, security(1, std::string(64, 'f'), {}), "1.4.0",
         {"version plus ancienne que celle déjà acceptée : refusée", ErrorKind::rollback_rejected}},
        {"revoked revision, before the launcher version", too_old, {}, security(0, "", {1}), "1.4.0",
         {"cette version a été retirée pour raison de sécurité", ErrorKind::revoked}},
        {"launcher too old", too_old, {}, {}, "1.4.0",
         {"ce jeu demande une version plus récente de KORVENDIL", ErrorKind::launcher_outdated}},
        {"launcher version unreadable", [](ReleaseSpec& spec) { spec.min_launcher_version = "1.0.0"; }, {}, {},
         "dev", {"ce jeu demande une version plus récente de KORVENDIL", ErrorKind::launcher_outdated}},
    };
    std::uint64_t n = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto keyring = builder_->keyring();
        if (c.keyring) c.keyring(keyring);
        fresh_engine(keyring, c.launcher);
        auto spec = release_spec(n++);
        if (c.spec) c.spec(spec);
        auto built = publish(spec);

        auto task = run_failing([&] {
            if (!c.state) return;
            auto state = engine_->lock();
            c.state(*state, built);
        });

        EXPECT_EQ(task.error, c.error);
        EXPECT_FALSE(std::filesystem::exists(root() / "Games"));
        EXPECT_FALSE(std::filesystem::exists(root() / "Downloads"));
        EXPECT_TRUE(downloads_of(built).empty());
        auto failed = usage_events("game_install_failed");
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_EQ(text_of(failed[0], "stage"), "check");
        EXPECT_EQ(text_of(last_view(), "state"), "failed");
    }
}

// The download succeeds in these cases, and the archive fails while it is unpacked or checked. A
// part that breaks the manifest or the rules is deleted with its metadata. The script case keeps
// both: its archive agrees with the manifest, and the refusal is about the program.
TEST_F(FailureTest, ArchivesThatBreakTheManifestOrTheRulesFailAndDropThePart) {
    struct Case {
        const char* name;
        std::function<void(ReleaseSpec&)> spec;
        ErrorKind kind;
        std::string message;  // empty: only the kind is checked
        bool part_kept;
    };
    // A release has four files, two from `release_spec` and two from the builder, hence "4 au lieu
    // de 5" when the manifest claims five. The `manifest_` fields change the claim and leave the
    // archive alone, while extra files change the archive.
    const Case cases[] = {
        {"one file more in the manifest", [](ReleaseSpec& spec) { spec.manifest_file_count = 5; },
         ErrorKind::archive_unsafe, "nombre de fichiers différent du manifeste (4 au lieu de 5)", false},
        {"another unpacked size", [](ReleaseSpec& spec) { spec.manifest_unpacked_size = 1; },
         ErrorKind::archive_unsafe, "", false},
        {"program not in the archive", [](ReleaseSpec& spec) { spec.manifest_executable = "bin/autre"; },
         ErrorKind::exe_missing, "l'exécutable du manifeste est absent de l'archive", false},
        {"entry leaving the folder",
         [](ReleaseSpec& spec) { spec.extra_files.push_back({"../evasion.txt", "x", false, false}); },
         ErrorKind::archive_unsafe, "", false},
        {"damaged file data",
         [](ReleaseSpec& spec) { spec.extra_files.push_back({"data/abime.bin", std::string(5000, 'd'), true, true}); },
         ErrorKind::archive_corrupt, "", false},
        {"a script as the program", [](ReleaseSpec& spec) { spec.program_bytes = "#!/bin/sh\necho test-game\n"; },
         ErrorKind::incompatible_platform, "", true},
    };
    std::uint64_t n = 200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_engine(builder_->keyring());
        auto spec = release_spec(n++);
        c.spec(spec);
        auto built = publish(spec);

        auto task = run_failing();

        ASSERT_TRUE(task.error);
        EXPECT_EQ(task.error->kind, c.kind) << task.error->message;
        if (!c.message.empty()) {
            EXPECT_EQ(task.error->message, c.message);
        }
        // This message holds the real unpacked size, known only once the release is built, so the
        // table cannot carry it. Going through `std::string` compares the text and not two
        // pointers.
        if (c.name == std::string("another unpacked size")) {
            EXPECT_EQ(task.error->message, "taille décompressée différente du manifeste (" +
                                               std::to_string(built.unpacked_size) + " au lieu de 1)");
        }
        EXPECT_EQ(std::filesystem::exists(part_of(built)), c.part_kept);
        EXPECT_EQ(std::filesystem::exists(meta_of(built)), c.part_kept);
        EXPECT_FALSE(std::filesystem::exists(game_dir("lanterne")));
        EXPECT_TRUE(test::entries_of(root() / "Games" / ".staging").empty());
        auto failed = usage_events("game_install_failed");
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_EQ(text_of(failed[0], "stage"), "extract");
    }
}

// The archive has passed its checks when the swap finds a plain file under the game's name. The
// engine must not put that file aside as if it were an old version, and the part stays on disk.
TEST_F(FailureTest, AGameFileInPlaceOfItsFolderIsLeftUntouched) {
    auto built = publish(release_spec(1));
    test::write_file(game_dir("lanterne"), "pas un dossier");

    auto task = run_failing();

    EXPECT_EQ(task.error, (CoreError{"le dossier du jeu n'est pas un dossier ordinaire", ErrorKind::invalid_path}));
    EXPECT_EQ(test::read_file(game_dir("lanterne")), "pas un dossier");
    EXPECT_TRUE(std::filesystem::exists(part_of(built)));
    EXPECT_TRUE(test::entries_of(root() / "Games" / ".staging").empty());
    EXPECT_TRUE(test::entries_of(config() / "journal").empty());
    EXPECT_EQ(text_of(usage_events("game_install_failed").at(0), "stage"), "swap");
}

// A plain file named `journal` keeps the folder from being created. The journal has to be written
// before the swap, so nothing may have moved when this fails.
TEST_F(FailureTest, AJournalThatCannotBeWrittenStopsBeforeAnyFolderMoves) {
    auto built = publish(release_spec(1));
    test::write_file(config() / "journal", "un fichier à la place du dossier");

    auto task = run_failing();

    ASSERT_TRUE(task.error);
    EXPECT_EQ(task.error->kind, ErrorKind::io);
    EXPECT_TRUE(task.error->message.starts_with("création du dossier de configuration : ")) << task.error->message;
    EXPECT_FALSE(std::filesystem::exists(game_dir("lanterne")));
    EXPECT_TRUE(std::filesystem::exists(part_of(built)));
    EXPECT_TRUE(test::entries_of(root() / "Games" / ".staging").empty());
}

// The failure comes after the swap, so the engine has to undo both the folder and the install
// record, and the library in memory must equal the one before.
TEST_F(FailureTest, AnUpdateWhoseLibraryCannotBeWrittenPutsEverythingBack) {
    auto v1 = publish(release_spec(1));
    install("lanterne");
    const auto record_before = test::read_file(config() / "installs" / "lanterne.json");
    // The lambda returns a copy made under the lock, which is released at once.
    const auto library_before = [&] { return engine_->lock()->library; }();
    auto v2 = publish(release_spec(2, "2.0.0", 2));
    // library.json cannot be replaced by a file while a folder holds its name.
    std::filesystem::remove(config() / "library.json");
    std::filesystem::create_directories(config() / "library.json" / "occupé");

    auto task = run_failing();

    ASSERT_TRUE(task.error);
    EXPECT_EQ(task.error->kind, ErrorKind::io);
    // Starting the program shows that the old folder is back and works, not just that a folder
    // exists.
    EXPECT_EQ(run_program_version(), "test-game 1.0.0\n");
    EXPECT_EQ(test::read_file(config() / "installs" / "lanterne.json"), record_before);
    EXPECT_EQ(engine_->lock()->library, library_before);
    EXPECT_TRUE(std::filesystem::exists(part_of(v2)));
    EXPECT_TRUE(test::entries_of(root() / "Games" / ".trash").empty());
    EXPECT_TRUE(test::entries_of(config() / "journal").empty());
    EXPECT_EQ(text_of(usage_events("game_install_failed").at(0), "stage"), "record");
    (void)v1;
}

// With no earlier version to return to, undoing means removing the folder and the record.
TEST_F(FailureTest, AFirstInstallWhoseLibraryCannotBeWrittenLeavesNoFolderNorRecord) {
    auto built = publish(release_spec(1));
    std::filesystem::create_directories(config() / "library.json" / "occupé");

    auto task = run_failing();

    ASSERT_TRUE(task.error);
    EXPECT_FALSE(std::filesystem::exists(game_dir("lanterne")));
    EXPECT_FALSE(std::filesystem::exists(config() / "installs" / "lanterne.json"));
    EXPECT_FALSE(installed("lanterne"));
    // The highest accepted revision must not be remembered for an install that failed.
    EXPECT_FALSE(engine_->lock()->library.security.contains("lanterne"));
    EXPECT_TRUE(std::filesystem::exists(part_of(built)));
}

// A rename cannot cross file systems, so mounting a volume over one folder makes a chosen step of
// the swap fail. With `.trash` mounted the old version cannot be moved away at all; with
// `.staging` mounted it has already been moved and has to come back.
TEST_F(FailureTest, RenamesThatCrossVolumesLeaveTheOldVersionInPlace) {
    struct Case {
        const char* name;
        const char* mounted;  // the folder made a volume of its own
        std::string context;
    };
    const Case cases[] = {
        {"trash on another volume", ".trash",
         "mise de côté de la version précédente (un fichier du jeu est peut-être ouvert) : "},
        {"staging on another volume", ".staging", "mise en place de la nouvelle version : "},
    };
    std::uint64_t n = 300;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_engine(builder_->keyring());
        publish(release_spec(n++));
        install("lanterne");
        // Mounted only after the first install, whose own renames must stay on one volume.
        test::TmpfsMount volume(root() / "Games" / c.mounted, "size=16m");
        // A skip leaves the whole test, so the remaining cases are not run either.
        if (!volume.mounted()) GTEST_SKIP() << "mounting a tmpfs is refused here";
        auto v2 = publish(release_spec(n++, "2.0.0", 2));

        auto task = run_failing();

        ASSERT_TRUE(task.error);
        EXPECT_TRUE(task.error->message.starts_with(c.context)) << task.error->message;
        EXPECT_EQ(run_program_version(), "test-game 1.0.0\n");
        EXPECT_TRUE(test::entries_of(config() / "journal").empty());
        EXPECT_TRUE(test::entries_of(root() / "Games" / ".staging").empty());
        EXPECT_TRUE(test::entries_of(root() / "Games" / ".trash").empty());
        EXPECT_TRUE(std::filesystem::exists(part_of(v2)));
    }
}

// The first poll sends the control and the third ends the game. A pause is not obeyed during the
// wait, so the update goes on after poll 3 and completes; a cancel ends it after poll 1, with the
// old version still installed.
TEST_F(FailureTest, AnUpdateWaitsForTheRunningGameAndOnlyACancelEndsTheWait) {
    for (std::uint8_t action : {engine::kTaskPause, engine::kTaskCancel}) {
        SCOPED_TRACE(int(action));
        fresh_engine(builder_->keyring());
        publish(release_spec(400 + action));
        install("lanterne");
        auto v2 = publish(release_spec(410 + action, "2.0.0", 2));
        ASSERT_TRUE(engine::request_install(*engine_, "lanterne").has_value());
        // This entry is what makes the game count as running; no program is started. The lock ends
        // with the statement, before the task runs.
        engine_->lock()->running["lanterne"] = engine::RunningGame{std::nullopt, nullptr, 4242};
        int polls = 0;
        // Runs inside the worker's sleep and takes the engine lock, so it relies on the worker
        // sleeping without that lock.
        waiter_->on_sleep = [&] {
            if (++polls == 1) (void)engine::set_task_control(*engine_, "lanterne", action);
            if (polls == 3) engine_->lock()->running.clear();
        };

        EXPECT_TRUE(engine::run_next_task(*engine_));
        // The hook refers to this round's `polls` and the waiter lives on, so it must be gone
        // before the next round.
        waiter_->on_sleep = nullptr;

        for (auto step : waiter_->sleeps) EXPECT_EQ(step, 2000ms);
        if (action == engine::kTaskPause) {
            EXPECT_EQ(polls, 3);
            EXPECT_EQ(finished("lanterne")->phase, "completed");
            EXPECT_EQ(run_program_version(), "test-game 2.0.0\n");
        } else {
            EXPECT_EQ(polls, 1);
            EXPECT_EQ(finished("lanterne")->phase, "cancelled");
            EXPECT_EQ(run_program_version(), "test-game 1.0.0\n");
            EXPECT_FALSE(std::filesystem::exists(part_of(v2)));
        }
        EXPECT_TRUE(test::entries_of(root() / "Games" / ".staging").empty());
    }
}

// Space is checked before each of the two steps. The first case fails with no part file. The
// second passes the download check, since its zeros shrink to a small archive, and fails when the
// full 40 MiB are to be unpacked, leaving the part.
TEST_F(FailureTest, AFullVolumeIsRefusedBeforeTheDownloadAndBeforeTheUnpacking) {
    struct Case {
        const char* name;
        std::uint64_t zeros;  // bytes of a file that compresses to almost nothing
        CoreError error;
        const char* stage;
    };
    const Case cases[] = {
        {"download", 0, {"espace disque insuffisant pour télécharger le jeu", ErrorKind::disk_space}, "download"},
        {"unpacking", 40u << 20, {"espace disque insuffisant pour installer le jeu", ErrorKind::disk_space}, "extract"},
    };
    std::uint64_t n = 500;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_engine(builder_->keyring());
        // 32 MiB cannot hold the 64 MiB margin of a download; 80 MiB can, but
        // not 40 MiB unpacked with its own margin.
        test::TmpfsMount volume(home_ / "small", c.zeros ? "size=80m" : "size=32m");
        if (!volume.mounted()) GTEST_SKIP() << "mounting a tmpfs is refused here";
        // The engine now keeps its folders under `KORVENDIL` on this volume, so the paths below
        // are built by hand: `root()` and `part_of` still point into the home folder.
        engine_->lock()->settings.library_dir = volume.path();
        auto spec = release_spec(n++);
        if (c.zeros) spec.extra_files.push_back({"data/zeros.bin", std::string(c.zeros, '\0'), true, false});
        auto built = publish(spec);

        auto task = run_failing();

        EXPECT_EQ(task.error, c.error);
        const auto part = volume.path() / "KORVENDIL" / "Downloads" / (built.release_id + ".zip.part");
        EXPECT_EQ(std::filesystem::exists(part), c.zeros != 0);  // kept after a download
        EXPECT_FALSE(std::filesystem::exists(volume.path() / "KORVENDIL" / "Games" / "lanterne"));
        const auto events = usage_events(c.zeros ? "game_install_failed" : "game_download_failed");
        ASSERT_EQ(events.size(), 1u);
        if (c.zeros) {
            EXPECT_EQ(text_of(events[0], "stage"), c.stage);
        }
        EXPECT_EQ(text_of(events[0], "error"), "disk_space");
    }
}

// A game unpacked on this volume could not be started, so the refusal comes before any of it is
// fetched, as the empty request list shows.
TEST_F(FailureTest, ALibraryOnANoexecVolumeIsRefusedBeforeTheDownload) {
    test::TmpfsMount volume(home_ / "noexec", "size=16m", test::Exec::forbidden);
    if (!volume.mounted()) GTEST_SKIP() << "mounting a tmpfs is refused here";
    engine_->lock()->settings.library_dir = volume.path();
    auto built = publish(release_spec(1));

    auto task = run_failing();

    EXPECT_EQ(task.error, (CoreError{"le volume de la bibliothèque est monté sans droit d'exécution (noexec)",
                                     ErrorKind::exec_not_allowed}));
    EXPECT_TRUE(downloads_of(built).empty());
}

}  // namespace
}  // namespace korvendil::install_test
