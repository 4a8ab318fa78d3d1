// Launching the installed test game for real: what the child gets, what the
// engine records, and how the play-session tracker sees it end. The game is
// installed by the pipeline from a signed release of the test service; the
// tracker's turns are run by hand over the real /proc.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "engine/play/launch.hpp"
#include "engine/play/sessions.hpp"
#include "fsutil/system_calls.hpp"
#include "install/install_fixture.hpp"
#include "log/log.hpp"
#include "store/library.hpp"
#include "telemetry/session.hpp"
#include "testing/system_support.hpp"

namespace korvendil::install_test {
namespace {

// The exit code of a "game-exited" payload; none when it is null or missing.
std::optional<std::int64_t> exit_code_of(const json::JsonValue& payload) {
    // The pointer is tested first because a missing field has no value to ask for its type. A
    // missing, null or non-integer code ends as an empty optional, which never compares equal to
    // an exit code of 0.
    const auto* code = json::get_json_field(payload, "exit_code");
    if (code == nullptr || code->get_if<json::JsonValue::Int>() == nullptr) return std::nullopt;
    return *code->get_if<json::JsonValue::Int>();
}

// Each test starts with the game installed and not running. The helpers that read state hand back
// copies taken under the matching lock, so a test can inspect them while the engine goes on.
class LaunchTest : public InstallTest {
protected:
    // The base SetUp is called from inside fresh_install(), after the home is emptied. A fatal
    // failure during this step keeps gtest from running the test body.
    void SetUp() override { fresh_install(); }

    // A new engine over an empty home with release 1 of the game installed.
    void fresh_install() {
        // Only the entries go, the home directory itself stays. This has to come before the base
        // SetUp, or the new engine would start over the files of the previous one.
        for (const auto& entry : std::filesystem::directory_iterator(home_)) std::filesystem::remove_all(entry.path());
        InstallTest::SetUp();
        built_ = publish(release_spec(1));
        install("lanterne");
        ASSERT_TRUE(installed("lanterne").has_value());
    }

    std::filesystem::path program() const { return game_dir("lanterne") / "bin" / "lanterne"; }
    // Replaces the file the test game reads as it starts, so it must be called before the launch:
    // "exit=200" makes the game end with code 200, "run_ms=20000" keeps it running for 20 s.
    void behave(const std::string& behaviour) {
        test::write_file(game_dir("lanterne") / "bin" / "behaviour.txt", behaviour + "\nversion=1.0.0\n");
    }

    // Tracker turns until the game has ended (at most 10 s of real time:
    // the child is a real process).
    void track_until_ended(engine::SessionTracker& tracker) { track_until_ended(*engine_, tracker); }
    // Takes the engine as an argument so that a test which builds its own can use it. With a game
    // set to run 20 s, an end seen within the 10 s deadline can only come from the signal the test
    // sent.
    static void track_until_ended(engine::Engine& engine, engine::SessionTracker& tracker) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            ASSERT_TRUE(engine::session_turn(engine, tracker));
            // The lock is a temporary released as soon as the condition is evaluated, so it is not
            // held during the sleep or the next tracker turn.
            if (!engine.lock()->running.contains("lanterne")) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        FAIL() << "the game did not end";
    }

    // Gives 0 when the game is not in the running table, a value that must not reach kill().
    std::uint32_t running_pid() {
        auto state = engine_->lock();
        auto found = state->running.find("lanterne");
        return found == state->running.end() ? 0 : found->second.pid;
    }

    // Telemetry has its own mutex, apart from the engine lock. The tests rely on the order of the
    // list: front() is the first launch and back() the latest.
    std::vector<telemetry::SessionRecord> game_sessions() {
        std::vector<telemetry::SessionRecord> found;
        std::lock_guard lock(engine_->telemetry->mutex);
        for (const auto& s : engine_->telemetry->state.sessions)
            if (s.kind == "game") found.push_back(s);
        return found;
    }

    // Earlier payloads are never cleared here, so after several launches a test reads back() for
    // the latest one or compares counts taken before and after.
    std::vector<json::JsonValue> payloads(unsigned number) {
        std::vector<json::JsonValue> found;
        std::lock_guard lock(events_mutex_);
        for (const auto& [event, payload] : events_)
            if (event == number) found.push_back(payload);
        return found;
    }

    // Compares message and kind together, then checks that the refused launch left no entry in the
    // running table. The caller must have no game running beforehand.
    void expect_refused(ErrorKind kind, const std::string& message) {
        auto launched = engine::launch_game(*engine_, "lanterne");
        ASSERT_FALSE(launched.has_value());
        EXPECT_EQ(launched.error(), (CoreError{message, kind}));
        EXPECT_TRUE(engine_->lock()->running.empty());
    }

    BuiltRelease built_;
};

// Runs the game six times on one engine, three times to its own exit and three times to a signal,
// and follows each end through the event, the telemetry session and the log. What the launches
// leave behind is checked once after the loop.
TEST_F(LaunchTest, ExitOfTheGameReachesThePageAndClosesItsSession) {
    struct Case {
        const char* behaviour;
        int signal;  // sent by the test while the game runs; 0: none
        std::int32_t code;
        const char* end;
    };
    // A death by signal is reported as 128 plus the signal number: SIGKILL is 9 and gives 137,
    // SIGTERM 15 gives 143, SIGSEGV 11 gives 139. A game that exits by itself with 200 is still an
    // "error" and not a "crash", although its code is above 128.
    const Case cases[] = {
        {"exit=0", 0, 0, "normal"},           {"exit=1", 0, 1, "error"},
        {"exit=200", 0, 200, "error"},        {"run_ms=20000", SIGKILL, 137, "crash"},
        {"run_ms=20000", SIGTERM, 143, "crash"}, {"run_ms=20000", SIGSEGV, 139, "crash"},
    };
    // One tracker serves all six runs, so anything it kept from an ended game would show up in the
    // next case.
    engine::SessionTracker tracker;
    for (const auto& c : cases) {
        // Created anew in each pass, so the log lines matched below belong to this case alone.
        log::LogCapture log;
        behave(c.behaviour);
        auto view = engine::launch_game(*engine_, "lanterne");
        ASSERT_TRUE(view.has_value()) << view.error().message;
        EXPECT_EQ(text_of(*view, "state"), "running");
        EXPECT_EQ(text_of(payloads(net::kEventGameChanged).back(), "state"), "running");
        const std::uint32_t pid = running_pid();
        // kill() with process id 0 would signal the whole process group of the test, so the test
        // stops here if no process was recorded.
        ASSERT_NE(pid, 0u);
        EXPECT_TRUE(log.contains(log::LogLevel::info, "jeu lancé : lanterne (processus " + std::to_string(pid) + ")"));
        EXPECT_EQ(game_sessions().back().pid, pid);
        if (c.signal != 0) ::kill(static_cast<pid_t>(pid), c.signal);

        track_until_ended(tracker);
        // The six expected codes all differ, so if this run sent no event, back() would give the
        // previous code and the comparison would fail.
        const auto exited = payloads(net::kEventGameExited).back();
        EXPECT_EQ(exit_code_of(exited), c.code) << c.behaviour;
        EXPECT_NE(text_of(payloads(net::kEventGameChanged).back(), "state"), "running");
        EXPECT_EQ(game_sessions().back().state, "closed");
        EXPECT_EQ(game_sessions().back().end, c.end) << c.behaviour;
        EXPECT_TRUE(log.contains(log::LogLevel::info,
                                 "jeu terminé : lanterne (code Some(" + std::to_string(c.code) + "))"));
    }

    // What every launch recorded: the played list, last_played_at, and one
    // first launch only.
    EXPECT_EQ(installed("lanterne")->last_played_at, "2026-01-01T00:00:00Z");
    // The date is read again from disk because the check above only proves the copy in memory.
    auto library = store::read_library_file(config() / "library.json");
    ASSERT_TRUE(library.is_loaded());
    EXPECT_EQ(library.value()->games.at("lanterne").last_played_at, "2026-01-01T00:00:00Z");
    // Six launches leave the id in the list once, not six times.
    EXPECT_EQ(engine_->lock()->community.played, (std::vector<std::string>{"lanterne"}));
    EXPECT_NE(test::read_file(config() / "community.json").find("\"lanterne\""), std::string::npos);
    const auto sessions = game_sessions();
    ASSERT_EQ(sessions.size(), std::size(cases));
    EXPECT_TRUE(sessions.front().first_launch);
    for (std::size_t i = 1; i < sessions.size(); ++i) EXPECT_FALSE(sessions[i].first_launch);
    EXPECT_EQ(usage_events("game_launch_success").size(), std::size(cases));
    EXPECT_TRUE(usage_events("game_launch_failed").empty());
}

// Starts the game from a second engine whose environment is made up here, then reads under /proc
// what the child really received. The command handed to the spawner and the state of the live
// process are both checked.
TEST_F(LaunchTest, ChildGetsACleanEnvironmentAndNoneOfTheLaunchersDescriptors) {
    // A launcher running from an AppImage, with the tester token set.
    const std::string appdir = "/tmp/.mount_kvTest";
    engine::Environment environment{
        {"PATH", appdir + "/usr/bin:/usr/bin:/bin"}, {"APPIMAGE", "/home/me/Korvendil.AppImage"},
        {"APPDIR", appdir},                         {"KORVENDIL_TEST_ACCESS", "jeton-secret"},
        {"LANG", "fr_FR.UTF-8"},                    {"LD_LIBRARY_PATH", appdir + "/usr/lib"},
    };
    // The start_process callback keeps a reference to this vector, which is declared before the
    // engine and so outlives it.
    std::vector<engine::ChildCommand> started;
    // The client and the clock are borrowed from the fixture's engine. With no event callback and
    // no telemetry, this launch leaves nothing in payloads() or game_sessions(), so the test looks
    // only at the process.
    engine::EngineServices services{
        .client = engine_->client,
        .events = {},
        .time = engine_->time,
        .telemetry = nullptr,
        .start_process = [&started](const engine::ChildCommand& command) {
            // Records the command and then starts it for real, since the checks below need a live
            // process.
            started.push_back(command);
            return engine::spawn_process(command);
        },
        .environment = environment,
    };
    // The library is copied from the fixture's engine, so the new engine knows the game as
    // installed without running the pipeline again.
    engine::EngineState state;
    state.library = engine_->lock()->library;
    auto appimage_engine = engine::make_engine(engine_->config, std::move(state), std::move(services));

    behave("run_ms=20000");
    auto view = engine::launch_game(*appimage_engine, "lanterne");
    ASSERT_TRUE(view.has_value()) << view.error().message;
    const std::uint32_t pid = appimage_engine->lock()->running.at("lanterne").pid;
    const std::string proc = "/proc/" + std::to_string(pid);
    // The start returns once the exec has begun; the argument list shows
    // once the program is set up, its descriptors and environment in place.
    const auto started_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (test::read_file(proc + "/cmdline").empty() && std::chrono::steady_clock::now() < started_by)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, program().string());
    EXPECT_TRUE(started[0].arguments.empty());
    EXPECT_EQ(started[0].streams, engine::StandardStreams::inherit);
    // The explicit length keeps the NUL bytes inside the literal: 18 characters and a NUL for
    // PATH, 16 and a NUL for LANG, 36 in all. The comparison is exact, so the mount directory must
    // be gone from PATH, the other four variables must be absent, and nothing may be added.
    EXPECT_EQ(test::read_file(proc + "/environ"), std::string("PATH=/usr/bin:/bin\0LANG=fr_FR.UTF-8\0", 36));
    // The whole argument list is the program's full path and its closing NUL, so the game gets no
    // further argument.
    EXPECT_EQ(test::read_file(proc + "/cmdline"), program().string() + std::string(1, '\0'));
    EXPECT_EQ(std::filesystem::read_symlink(proc + "/cwd"), program().parent_path());
    // The engine holds a TLS connection and files open; the game sees none of them.
    // The game reads its behaviour file as it starts; an inherited descriptor would stay.
    const auto descriptors = [&proc] {
        // The directory being read belongs to the child, so the descriptor this scan opens in the
        // test process does not appear in it. A set makes the comparison independent of listing
        // order.
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd"))
            names.insert(entry.path().filename().string());
        return names;
    };
    const auto settled_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (descriptors() != std::set<std::string>{"0", "1", "2"} && std::chrono::steady_clock::now() < settled_by)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(descriptors(), (std::set<std::string>{"0", "1", "2"}));

    ::kill(static_cast<pid_t>(pid), SIGKILL);
    // The fixture's engine never knew this process, so the turns have to run on the engine that
    // started it.
    engine::SessionTracker tracker;
    track_until_ended(*appimage_engine, tracker);
}

// The refusal must leave the first run untouched: same process id, still one session. It does not
// count as a failed launch in the usage events either.
TEST_F(LaunchTest, ASecondLaunchIsRefusedWhileTheGameRuns) {
    behave("run_ms=20000");
    ASSERT_TRUE(engine::launch_game(*engine_, "lanterne").has_value());
    const std::uint32_t pid = running_pid();
    auto again = engine::launch_game(*engine_, "lanterne");
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), (CoreError{"le jeu est déjà en cours d'exécution", ErrorKind::game_running}));
    EXPECT_EQ(running_pid(), pid);
    EXPECT_EQ(game_sessions().size(), 1u);
    EXPECT_TRUE(usage_events("game_launch_failed").empty());
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    engine::SessionTracker tracker;
    track_until_ended(tracker);
}

// Each case spoils one condition of a launch, then checks that the library file, events, sessions
// and played list stay as they were. The three busy refusals send no usage event, while those
// about the installed release itself send exactly one.
TEST_F(LaunchTest, RefusalsLeaveNoTraceButTheirUsageEvent) {
    struct Case {
        const char* why;
        std::function<void()> arrange;
        ErrorKind kind;
        std::string message;
        bool usage_event;
    };
    // Returns an action that adds an update task in the given phase. The action keeps only a view
    // of the phase name, so that text must live until the action has run.
    const auto with_task_phase = [this](std::string_view phase) {
        return [this, phase] {
            engine::TaskRecord task;
            task.game_id = "lanterne";
            task.release_id = test_service::test_release_id(2);
            task.version = "1.1.0";
            task.kind = std::string(engine::kKindUpdate);
            task.phase = std::string(phase);
            engine_->lock()->tasks.push_back(task);
        };
    };
    // The actions reach engine_ through the fixture when they run, not when the table is built,
    // because each case gets a new engine.
    const Case cases[] = {
        {"verifying update", with_task_phase(engine::kPhaseVerifying), ErrorKind::busy, "installation en cours", false},
        {"installing update", with_task_phase(engine::kPhaseInstalling), ErrorKind::busy, "installation en cours", false},
        {"library move", [this] { engine_->lock()->library_move = true; }, ErrorKind::busy,
         "la bibliothèque est en cours de déplacement", false},
        {"manifest of another release",
         [this] {
             // This manifest and signature belong together, so the signature alone would not
             // betray them; the mismatch is with the library entry, which still names release 1.
             // The next case does the reverse: one added space changes the signed text under an
             // unchanged signature.
             auto other = builder_->build(release_spec(2, "1.1.0", 2));
             auto state = engine_->lock();
             auto& entry = state->library.games.at("lanterne");
             entry.manifest = other.manifest;
             entry.signature = other.signature;
         },
         ErrorKind::signature_invalid, "métadonnées locales incohérentes", true},
        {"signature of another manifest",
         [this] { engine_->lock()->library.games.at("lanterne").manifest += " "; }, ErrorKind::signature_invalid,
         "la signature ne correspond pas au manifeste", true},
        {"revoked revision",
         [this] { engine_->lock()->library.security["lanterne"].revoked.push_back(1); }, ErrorKind::revoked,
         "cette version a été retirée pour raison de sécurité", true},
        {"program replaced by a script",
         [this] { test::write_file(program(), "#!/bin/sh\necho pas un jeu\n"); }, ErrorKind::incompatible_platform,
         "l'exécutable du jeu n'est pas un programme Linux (ELF 64 bits)", true},
        {"program gone", [this] { std::filesystem::remove(program()); }, ErrorKind::exe_missing,
         "l'exécutable du jeu est introuvable", true},
    };
    for (const auto& c : cases) {
        // The actions damage the engine state or the installed files, so each case needs its own
        // install.
        fresh_install();
        c.arrange();
        // Read after the damage is arranged, so the comparison covers the launch alone. Several
        // cases alter only the library in memory, and a launch that saved it would show here.
        const auto library_before = test::read_file(config() / "library.json");
        const auto events_before = payloads(net::kEventGameChanged).size();
        expect_refused(c.kind, c.message);
        EXPECT_EQ(test::read_file(config() / "library.json"), library_before) << c.why;
        EXPECT_EQ(payloads(net::kEventGameChanged).size(), events_before) << c.why;
        EXPECT_TRUE(game_sessions().empty()) << c.why;
        EXPECT_TRUE(engine_->lock()->community.played.empty()) << c.why;
        const auto failed = usage_events("game_launch_failed");
        ASSERT_EQ(failed.size(), c.usage_event ? 1u : 0u) << c.why;
        // The event names the installed release even in the case where the manifest was swapped
        // for that of 1.1.0. Its error is the telemetry reason for the kind, not the message given
        // to the player.
        if (c.usage_event) {
            EXPECT_EQ(text_of(failed[0], "game_id"), "lanterne");
            EXPECT_EQ(text_of(failed[0], "release_id"), built_.release_id);
            EXPECT_EQ(text_of(failed[0], "version"), "1.0.0");
            EXPECT_EQ(text_of(failed[0], "error"), telemetry::telemetry_reason_for_kind(c.kind)) << c.why;
        }
    }
}

// The capital letter makes the first id invalid, while the second is well formed but not
// installed, so each gets its own error.
TEST_F(LaunchTest, OtherIdsAreRefusedBeforeAnyCheck) {
    auto bad = engine::launch_game(*engine_, "Lanterne");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), (CoreError{"identifiant de jeu invalide", ErrorKind::invalid_path}));
    auto absent = engine::launch_game(*engine_, "braise");
    ASSERT_FALSE(absent.has_value());
    EXPECT_EQ(absent.error(), (CoreError{"jeu non installé", ErrorKind::not_installed}));
    EXPECT_TRUE(usage_events("game_launch_failed").empty());
}

// Only the phase differs from the busy cases above: an update still downloading does not block the
// launch, one being verified or installed does.
TEST_F(LaunchTest, DuringTheDownloadOfAnUpdateTheInstalledVersionStarts) {
    engine::TaskRecord task;
    task.game_id = "lanterne";
    task.release_id = test_service::test_release_id(2);
    task.version = "1.1.0";
    task.kind = std::string(engine::kKindUpdate);
    task.phase = std::string(engine::kPhaseDownloading);
    engine_->lock()->tasks.push_back(task);
    behave("run_ms=20000");

    auto view = engine::launch_game(*engine_, "lanterne");
    ASSERT_TRUE(view.has_value()) << view.error().message;
    const std::uint32_t pid = running_pid();
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe"), program());
    EXPECT_EQ(installed("lanterne")->release_id, built_.release_id);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    engine::SessionTracker tracker;
    track_until_ended(tracker);
}

// The mode goes from 0644 to 0755 during the launch, and the exit code 0 shows that the program
// then really ran.
TEST_F(LaunchTest, ALostExecuteBitIsGivenBack) {
    ASSERT_EQ(::chmod(program().c_str(), 0644), 0);
    behave("exit=0");
    auto view = engine::launch_game(*engine_, "lanterne");
    ASSERT_TRUE(view.has_value()) << view.error().message;
    EXPECT_EQ(test::mode_of(program()), 0755u);
    engine::SessionTracker tracker;
    track_until_ended(tracker);
    EXPECT_EQ(exit_code_of(payloads(net::kEventGameExited).back()), 0);
}

TEST_F(LaunchTest, AGameOnANoexecVolumeIsRefused) {
    test::TmpfsMount volume(home_ / "noexec", "size=8m", test::Exec::forbidden);
    // Mounting may be denied to the user running the tests, and the case is then skipped, not
    // failed.
    if (!volume.mounted()) GTEST_SKIP() << "mounting a tmpfs is refused here";
    const auto moved = volume.path() / "lanterne";
    std::filesystem::copy(game_dir("lanterne"), moved, std::filesystem::copy_options::recursive);
    // Only the entry in memory is pointed at the copy, which is enough for the launch to look
    // there.
    engine_->lock()->library.games.at("lanterne").install_dir = moved;

    expect_refused(ErrorKind::exec_not_allowed,
                   "le jeu ne peut pas être rendu exécutable à cet emplacement (volume noexec ou système de fichiers "
                   "sans droits d'exécution)");
    EXPECT_EQ(usage_events("game_launch_failed").size(), 1u);
}

// The program swapped for a FIFO between its regular-file check and the
// read of its first bytes: a blocking open would wait for a writer that never
// comes, with the engine lock held. The swap is made by the open itself.
TEST_F(LaunchTest, AFifoSwappedInAfterTheProgramCheckIsRefusedWithoutWaiting) {
    const std::filesystem::path fifo = program();
    // Limits the swap to the first open of the program. The launch thread writes the flag and the
    // test reads it after get(), which orders the two.
    bool swapped = false;
    fsutil::SystemCalls calls = fsutil::real_system_calls();
    // The capture copies the real function before the member is overwritten, so the wrapper calls
    // the system and not itself.
    calls.open = [&swapped, real = calls.open](const char* path, int flags, mode_t mode) {
        if (!swapped && std::string_view(path).ends_with("/bin/lanterne")) {
            swapped = true;
            // mkfifo() fails when the path exists, so the program has to be removed first.
            std::filesystem::remove(path);
            EXPECT_EQ(::mkfifo(path, 0755), 0);
        }
        return real(path, flags, mode);
    };
    fsutil::ScopedSystemCalls swap(calls);
    // The async policy forces a separate thread, which leaves this one free to time the launch and
    // release it.
    auto launch = std::async(std::launch::async, [this] { return engine::launch_game(*engine_, "lanterne"); });
    // Only a launch stuck in the open waits this long; a writer's open and
    // close then lets it go, so that the test ends.
    if (launch.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the launch waits for a writer of the FIFO";
        // With O_NONBLOCK this open fails at once if nobody is reading the FIFO, so the test
        // cannot get stuck here in its turn.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
    }
    auto launched = launch.get();

    // Without this check the test could pass on a launch that never went through the replaced
    // open.
    ASSERT_TRUE(swapped);
    ASSERT_FALSE(launched.has_value());
    EXPECT_EQ(launched.error(), (CoreError{"l'exécutable du jeu est introuvable", ErrorKind::exe_missing}));
    EXPECT_TRUE(engine_->lock()->running.empty());
    EXPECT_EQ(usage_events("game_launch_failed").size(), 1u);
}

}  // namespace
}  // namespace korvendil::install_test
