// The play-session tracker, turn by turn, with its clocks moved by hand: the
// exit of started games, play time, suspension and heartbeats, the settling of
// sessions an earlier run left open, and games started outside the launcher.
// Started games are stood in for by a child whose end the test decides; the
// process table is a folder of pid entries with "exe" links made by the test.
#include "engine/play/sessions.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "engine/play/launch.hpp"
#include "log/log.hpp"
#include "net/event_sink.hpp"
#include "telemetry/session_ops.hpp"
#include "testing/engine/engine_fixture.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::engine {
namespace {

using testing::EventRecorder;

// Wall-clock time at each reset. The first scan comes on the third turn, so its stamps read kStart
// + 3.
constexpr std::uint64_t kStart = 1700000000;

// A started game whose end the test decides.
class ScriptedChild final : public ChildHandle {
public:
    // An empty result means the child still runs. Once a test sets `ended`, further calls return
    // the same exit; `queries` counts how often the tracker asked.
    std::optional<Exit> try_wait() override {
        ++queries;
        return ended;
    }
    std::optional<Exit> ended;
    int queries = 0;
};

// Monotonic and wall clocks that move apart when the machine "sleeps".
struct Clocks {
    // Both clocks change only when a test moves them. Time that passes on the wall clock alone is
    // what a suspended machine looks like. They are atomic because an engine may read them from
    // its own thread.
    std::atomic<std::int64_t> mono_ms{0};
    std::atomic<std::uint64_t> wall{kStart};
    MonoTime origin = std::chrono::steady_clock::now();
};

// Never blocks: a wait answers at once with the present state of its condition, and a sleep is
// only recorded. Loops of one-second sleeps therefore finish immediately.
class CountingWaiter final : public Waiter {
public:
    bool wait_until_set(std::condition_variable&, std::unique_lock<std::mutex>&, std::chrono::milliseconds,
                        const std::function<bool()>& ready) override {
        return ready();
    }
    void sleep_for(std::chrono::milliseconds duration) override {
        sleeps.push_back(duration);
        if (on_sleep) on_sleep();
    }
    std::vector<std::chrono::milliseconds> sleeps;
    // Runs inside the recorded sleep, which lets a test change the engine in the middle of a loop
    // that runs on the test's own thread.
    std::function<void()> on_sleep;
};

class SessionsTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }

    // A fresh engine, clocks, events and process table, for each case of a table.
    void reset() {
        // The temporary folder lives as long as the whole test, so process entries of an earlier
        // case would otherwise still be seen by the next one.
        std::filesystem::remove_all(proc());
        std::filesystem::create_directories(proc());
        clocks_ = std::make_shared<Clocks>();
        waiter_ = std::make_shared<CountingWaiter>();
        events_ = EventRecorder();
        // A new tracker has not scanned yet, so the settling of old sessions at the first scan
        // happens again after each reset.
        tracker_ = SessionTracker{};
        EngineState state;
        store::InstalledGame game;
        game.game_id = "lanterne";
        game.release_id = "01J0000000000000000000000A";
        game.version = "1.0.0";
        game.revision = 1;
        game.install_dir = folder();
        state.library.games.emplace("lanterne", game);
        // The lambdas hold shared ownership of the clocks, so an engine that outlives a reset
        // keeps its own set. No telemetry is passed in; the helpers below use the one found in the
        // finished engine.
        EngineServices services{
            .client = nullptr,
            .events = events_.sink(),
            .time = EngineTime{std::make_shared<clock::FunctionClock>([c = clocks_] { return c->wall.load(); }),
                               [c = clocks_] { return c->origin + std::chrono::milliseconds(c->mono_ms.load()); },
                               waiter_},
            .telemetry = nullptr,
        };
        engine_ = make_engine(testing::test_config(dir_.path()), std::move(state), std::move(services));
        // Must come after the tracker is replaced, or the new tracker would not read the test's
        // table.
        tracker_.proc_root = proc();
    }

    std::filesystem::path proc() const { return dir_ / "proc"; }
    std::filesystem::path folder() const { return dir_ / "library" / "Games" / "lanterne"; }

    // Time passes while awake, then the tracker takes its turn.
    void turns(int count) {
        // The clocks move before the turn, so a turn sees the second that has just passed: after
        // turns(3) the wall clock reads three more than before. A failed ASSERT here ends only
        // this helper, not the calling test.
        for (int i = 0; i < count; ++i) {
            clocks_->mono_ms += 1000;
            clocks_->wall += 1;
            ASSERT_TRUE(session_turn(*engine_, tracker_));
        }
    }
    // The machine sleeps: wall-clock time passes, the monotonic clock stands.
    void suspend(std::uint64_t seconds) { clocks_->wall += seconds; }

    void show_process(std::uint32_t pid, const std::filesystem::path& exe) {
        std::filesystem::create_directories(proc() / std::to_string(pid));
        // The link's target need not exist. Only the text of the link is used, which also allows
        // targets ending in " (deleted)".
        std::filesystem::create_symlink(exe, proc() / std::to_string(pid) / "exe");
    }
    void end_process(std::uint32_t pid) { std::filesystem::remove_all(proc() / std::to_string(pid)); }

    // What `launch_game` leaves once the child has started: an open session
    // and the running record with its clock.
    std::shared_ptr<ScriptedChild> start_game(std::uint32_t pid) {
        auto child = std::make_shared<ScriptedChild>();
        // The session is opened before the engine is locked, and its id then goes into the running
        // record, so the tracker can tie the child's exit to that session.
        auto session = telemetry::open_game_session(*engine_->telemetry, "lanterne", "01J0000000000000000000000A",
                                                    "1.0.0", pid, false);
        auto state = engine_->lock();
        state->running.insert_or_assign(
            "lanterne", RunningGame{new_running_game(session, engine_->telemetry->time), child, pid});
        return child;
    }

    // Returns copies taken under the telemetry lock, so a test can compare them after later turns
    // without holding the lock. Sessions of other kinds are left out.
    std::vector<telemetry::SessionRecord> game_sessions() {
        std::vector<telemetry::SessionRecord> found;
        std::lock_guard lock(engine_->telemetry->mutex);
        for (const auto& s : engine_->telemetry->state.sessions)
            if (s.kind == "game") found.push_back(s);
        return found;
    }
    // Puts the record in as it is, without the normal opening of a session, so a test can give it
    // the times and version that an earlier run would have left.
    void add_session(telemetry::SessionRecord record) {
        std::lock_guard lock(engine_->telemetry->mutex);
        engine_->telemetry->state.sessions.push_back(std::move(record));
    }
    // Gives a copy, and the engine lock ends with the call. The copy shares the child handle with
    // the engine's record.
    std::optional<RunningGame> running() {
        auto state = engine_->lock();
        auto found = state->running.find("lanterne");
        if (found == state->running.end()) return std::nullopt;
        return found->second;
    }
    std::vector<json::JsonValue> payloads(unsigned event) {
        std::vector<json::JsonValue> found;
        for (auto& [number, payload] : events_.events())
            if (number == event) found.push_back(payload);
        return found;
    }
    // A view without a textual state gives an empty string, which differs from "running".
    static std::string state_of(const json::JsonValue& view) {
        auto text = json::get_json_str(view, "state");
        return text ? std::string(*text) : "";
    }

    test::TempDir dir_;
    std::shared_ptr<Clocks> clocks_ = std::make_shared<Clocks>();
    std::shared_ptr<CountingWaiter> waiter_ = std::make_shared<CountingWaiter>();
    EventRecorder events_;
    std::shared_ptr<Engine> engine_;
    SessionTracker tracker_;
};

TEST_F(SessionsTest, ExitCodeDecidesTheSessionsEndAndIsReported) {
    struct Case {
        std::int32_t code;
        const char* end;
        const char* logged;
    };
    // 137, 143 and 139 are 128 plus the signals 9, 15 and 11, the shell's way of reporting a
    // killed program. 200 is also above 128 but matches no signal number, so it is an ordinary
    // error.
    const Case cases[] = {{0, "normal", "Some(0)"},     {1, "error", "Some(1)"},     {200, "error", "Some(200)"},
                          {137, "crash", "Some(137)"},  {143, "crash", "Some(143)"}, {139, "crash", "Some(139)"}};
    turns(3);  // the first scan is behind us
    std::size_t seen_exits = 0;
    for (const auto& c : cases) {
        log::LogCapture log;
        auto child = start_game(4000);
        turns(5);
        ASSERT_TRUE(running().has_value()) << c.code;
        child->ended = ChildHandle::Exit{c.code};
        // The turn that notices the exit first moves the wall clock by one second, hence the + 1.
        const std::uint64_t end_time = clocks_->wall + 1;
        turns(1);

        EXPECT_FALSE(running().has_value()) << c.code;
        const auto session = game_sessions().back();
        EXPECT_EQ(session.state, "closed") << c.code;
        EXPECT_EQ(session.end, c.end) << c.code;
        EXPECT_EQ(session.ended_at, end_time) << c.code;
        // Five turns while it ran plus the one that found it ended.
        EXPECT_EQ(session.open_s, 6u) << c.code;
        EXPECT_EQ(session.foreground_s, 0u) << c.code;
        EXPECT_TRUE(log.contains(log::LogLevel::info, std::string("jeu terminé : lanterne (code ") + c.logged + ")"))
            << c.code;

        auto exits = payloads(net::kEventGameExited);
        // The engine is not reset between the rows, so events pile up and each row must add
        // exactly one exit.
        ASSERT_EQ(exits.size(), ++seen_exits);
        EXPECT_EQ(json::get_json_str(exits.back(), "game_id"), "lanterne");
        const auto* code = json::get_json_field(exits.back(), "exit_code");
        ASSERT_NE(code, nullptr);
        EXPECT_EQ(code->get_if<json::JsonValue::Int>() ? *code->get_if<json::JsonValue::Int>() : -1, c.code);
        // The last "game-changed" comes after "game-exited" and no longer shows it running.
        const auto all = events_.events();
        // The exit event has to come first, so a listener already knows the game has ended when
        // the new view arrives.
        ASSERT_EQ(all.back().first, net::kEventGameChanged);
        EXPECT_EQ(all[all.size() - 2].first, net::kEventGameExited);
        EXPECT_NE(state_of(all.back().second), "running");
        EXPECT_TRUE(engine_->presence_wake.is_set());
    }
}

TEST_F(SessionsTest, AChildStillRunningOrUnreadableIsAskedAgainEverySecond) {
    turns(3);
    auto child = start_game(4000);
    turns(4);
    // One question per turn, whether or not the turn also scans. Turn six of this test is a scan
    // that finds no process for the game, and the game stays running all the same.
    EXPECT_EQ(child->queries, 4);
    EXPECT_TRUE(running().has_value());
    EXPECT_TRUE(payloads(net::kEventGameExited).empty());
    // No process of it in the table: a started game is left to its exit status.
    EXPECT_TRUE(running()->child != nullptr);
}

TEST_F(SessionsTest, SleepOfTheMachineCountsAsSuspendedTime) {
    turns(3);
    auto child = start_game(4000);
    turns(10);
    suspend(299);
    turns(1);  // 300 s passed on the wall clock, 1 s on the monotonic one
    child->ended = ChildHandle::Exit{0};
    turns(1);
    const auto session = game_sessions().back();
    // Twelve turns passed but only 11 s are open time: the turn after the sleep counts its whole
    // 300 s wall-clock step as suspended, its one awake second included. So 10 + 0 + 1 = 11.
    EXPECT_EQ(session.open_s, 11u);
    EXPECT_EQ(session.suspended_s, 300u);
    EXPECT_EQ(session.end, "normal");
}

TEST_F(SessionsTest, HeartbeatsComeEvery30sWithTheirOwnVersion) {
    turns(3);
    start_game(4000);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> beats;  // seq and open_s of each new version
    std::uint64_t last_seq = game_sessions().back().seq;
    // Runs 5 s past the third heartbeat, so an extra version written between two beats would
    // appear in the list.
    for (int second = 1; second <= 95; ++second) {
        turns(1);
        const auto session = game_sessions().back();
        if (session.seq != last_seq) beats.push_back({session.seq, session.open_s});
        last_seq = session.seq;
        EXPECT_EQ(session.foreground_s, 0u);
        EXPECT_EQ(session.state, "open");
    }
    // Opening the session is version 1, so the beats are versions 2, 3 and 4. Seconds between
    // beats do not raise the version, though play time goes on being counted.
    EXPECT_EQ(beats, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{2, 30}, {3, 60}, {4, 90}}));
}

TEST_F(SessionsTest, FirstScanTakesOverASessionStillRunningAndCountsAtMostSixHours) {
    struct Case {
        std::uint64_t away;
        std::uint64_t added;
    };
    // Time away counts as play time because the game kept running without the launcher. Two hours
    // are added whole; eight hours, 28800 s, are cut to six, 21600 s.
    for (const auto& c : {Case{7200, 7200}, Case{28800, 21600}}) {
        reset();
        const std::uint64_t first_scan = kStart + 3;
        telemetry::SessionRecord old;
        old.id = std::string(32, 'b');
        old.kind = "game";
        old.game_id = "lanterne";
        old.pid = 4242;
        old.started_at = first_scan - c.away - 600;
        old.open_s = 600;
        old.updated_at = first_scan - c.away;
        old.seq = 7;
        old.launcher_exited = true;
        add_session(old);
        show_process(4242, folder() / "bin" / "lanterne");

        turns(3);
        auto session = game_sessions().back();
        EXPECT_EQ(session.state, "open") << c.away;
        // 600 s were already counted, so the rows end at 7800 and 22200.
        EXPECT_EQ(session.open_s, 600 + c.added) << c.away;
        EXPECT_FALSE(session.launcher_exited) << c.away;
        EXPECT_EQ(session.seq, 8u) << c.away;
        EXPECT_EQ(session.updated_at, first_scan) << c.away;
        auto game = running();
        ASSERT_TRUE(game.has_value()) << c.away;
        // The game is not a child of this run, so there is no handle to ask. Its end can only be
        // noticed in the process table, and its exit code stays unknown.
        EXPECT_EQ(game->child, nullptr);
        EXPECT_EQ(game->pid, 4242u);
        ASSERT_TRUE(game->session.has_value());
        EXPECT_EQ(game->session->session_id, old.id);
        EXPECT_EQ(state_of(payloads(net::kEventGameChanged).back()), "running");
        EXPECT_TRUE(engine_->presence_wake.is_set());

        // The game goes: noticed at the next scan, ended without an exit code.
        log::LogCapture log;
        end_process(4242);
        turns(3);
        session = game_sessions().back();
        EXPECT_EQ(session.state, "closed") << c.away;
        EXPECT_EQ(session.end, "unknown") << c.away;
        // The takeover restarts the clock: the three awake seconds up to the next scan are added
        // to the time settled before.
        EXPECT_EQ(session.open_s, 600 + c.added + 3) << c.away;
        EXPECT_FALSE(running().has_value());
        EXPECT_TRUE(log.contains(log::LogLevel::info, "jeu terminé : lanterne (code None)"));
        const auto exits = payloads(net::kEventGameExited);
        ASSERT_EQ(exits.size(), 1u);
        EXPECT_TRUE(json::get_json_field(exits.back(), "exit_code")->is_null());
    }
}

TEST_F(SessionsTest, FirstScanClosesSessionsWhoseGameIsGone) {
    struct Case {
        bool launcher_exited;
        // The recorded end is the later of the last update and the counted end. An update at 1060
        // gives way to 1070, and one at 5000 is kept.
        std::uint64_t updated_at;  // after or before started_at + open_s + suspended_s
        // The exit mark decides the reason: a launcher that recorded its own exit gives
        // "launcher_closed", one that did not gives "interrupted".
        const char* end;
        std::uint64_t ended_at;
    };
    // started_at 1000, open_s 50, suspended_s 20: the counted end is 1070.
    const Case cases[] = {
        {true, 1060, "launcher_closed", 1070},
        {false, 1060, "interrupted", 1070},
        {true, 5000, "launcher_closed", 5000},
    };
    for (const auto& c : cases) {
        reset();
        telemetry::SessionRecord old;
        old.id = std::string(32, 'c');
        old.kind = "game";
        old.game_id = "lanterne";
        old.pid = 4242;
        old.started_at = 1000;
        old.open_s = 50;
        old.suspended_s = 20;
        old.updated_at = c.updated_at;
        old.launcher_exited = c.launcher_exited;
        add_session(old);
        telemetry::SessionRecord closed = old;  // already ended: left alone
        closed.id = std::string(32, 'd');
        closed.state = "closed";
        add_session(closed);
        // Another program runs with that pid now: not the game.
        show_process(4242, "/usr/bin/other");

        turns(3);
        const auto sessions = game_sessions();
        ASSERT_EQ(sessions.size(), 2u);
        EXPECT_EQ(sessions[0].state, "incomplete");
        EXPECT_EQ(sessions[0].end, c.end);
        EXPECT_EQ(sessions[0].ended_at, c.ended_at);
        // Settling writes exactly one new version, while the closed session below keeps the number
        // it had.
        EXPECT_EQ(sessions[0].seq, 2u);
        EXPECT_EQ(sessions[0].updated_at, kStart + 3);
        EXPECT_EQ(sessions[0].launcher_exited, c.launcher_exited);
        EXPECT_EQ(sessions[1].seq, closed.seq);
        EXPECT_EQ(sessions[1].state, "closed");
        EXPECT_FALSE(running().has_value());
    }
}

TEST_F(SessionsTest, FirstScanLeavesTheSessionOfAGameThisRunStartedAlone) {
    // Launched before the first scan, and not in the table (it has just
    // ended, or its folder lies behind a link).
    auto child = start_game(4000);
    // The first scan meets an open session without a matching process, just like one left by an
    // earlier run. The running record with its child is what keeps it from being closed as
    // incomplete.
    turns(3);
    EXPECT_EQ(game_sessions().back().state, "open");
    child->ended = ChildHandle::Exit{0};
    turns(1);
    EXPECT_EQ(game_sessions().back().state, "closed");
    EXPECT_EQ(game_sessions().back().end, "normal");

    // Ended in the very turn of the first scan.
    reset();
    child = start_game(4000);
    turns(2);
    // The third turn both scans for the first time and sees the exit. The child's code must win,
    // giving "closed" and "error" instead of the settling of an abandoned session.
    child->ended = ChildHandle::Exit{1};
    turns(1);
    EXPECT_EQ(game_sessions().back().state, "closed");
    EXPECT_EQ(game_sessions().back().end, "error");
}

TEST_F(SessionsTest, AGameStartedElsewhereIsShownRunningUntilItsLastProcessGoes) {
    turns(3);
    // The deleted mark is cut from the link before matching, so a game whose file was replaced
    // while it ran is still recognised.
    show_process(900, folder() / "bin" / "lanterne (deleted)");
    turns(2);
    EXPECT_FALSE(running().has_value()) << "the table is read every third second only";
    turns(1);
    auto game = running();
    ASSERT_TRUE(game.has_value());
    EXPECT_EQ(game->pid, 900u);
    // A game started outside the launcher has no session, so its play time is not counted; it is
    // only shown as running.
    EXPECT_FALSE(game->session.has_value());
    EXPECT_EQ(game->child, nullptr);
    EXPECT_EQ(state_of(payloads(net::kEventGameChanged).back()), "running");
    EXPECT_TRUE(game_sessions().empty());

    // The helper appears before the first process goes, both between two scans. The next scan sees
    // one process of the game in place of another, which is neither an end nor a new start.
    show_process(901, folder() / "tools" / "helper");
    end_process(900);
    turns(3);
    EXPECT_TRUE(running().has_value()) << "a process of the game still runs";
    EXPECT_EQ(payloads(net::kEventGameChanged).size(), 1u) << "taken over once";
    end_process(901);
    turns(3);
    EXPECT_FALSE(running().has_value());
    ASSERT_EQ(payloads(net::kEventGameExited).size(), 1u);
    EXPECT_NE(state_of(payloads(net::kEventGameChanged).back()), "running");
    EXPECT_TRUE(game_sessions().empty());
}

TEST_F(SessionsTest, WithStatisticsOffNoSessionIsTouchedButGamesAreFollowed) {
    telemetry::SessionRecord old;
    old.id = std::string(32, 'e');
    old.kind = "game";
    old.game_id = "lanterne";
    old.pid = 4242;
    old.updated_at = 10;
    add_session(old);
    {
        std::lock_guard lock(engine_->telemetry->mutex);
        // Switched off after the record is in place. The first scan may then neither continue nor
        // close it, so it keeps version 1 and stays open, and the game is followed without a
        // session clock.
        engine_->telemetry->state.enabled = false;
    }
    show_process(4242, folder() / "bin" / "lanterne");
    turns(3);
    const auto sessions = game_sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].state, "open");
    EXPECT_EQ(sessions[0].seq, 1u);
    auto game = running();
    ASSERT_TRUE(game.has_value());
    EXPECT_FALSE(game->session.has_value());
}

TEST_F(SessionsTest, AnUnreadableTableEndsTakenOverGamesAndClosesOldSessions) {
    telemetry::SessionRecord old;
    old.id = std::string(32, 'f');
    old.kind = "game";
    old.game_id = "lanterne";
    old.pid = 4242;
    add_session(old);
    // A table that cannot be read gives an empty list, which has the same effect as a table where
    // no game runs.
    tracker_.proc_root = dir_ / "no-proc";
    {
        auto state = engine_->lock();
        // The record a takeover leaves: no child to ask, so the empty scan is enough to end it. A
        // game with a child would wait for its exit status instead.
        state->running.emplace("lanterne", RunningGame{.session = std::nullopt, .child = nullptr, .pid = 4242});
    }
    turns(3);
    EXPECT_EQ(game_sessions()[0].state, "incomplete");
    EXPECT_FALSE(running().has_value());
    EXPECT_EQ(payloads(net::kEventGameExited).size(), 1u);
}

TEST_F(SessionsTest, LoopSleepsFirstAndEndsWithTheShutdown) {
    waiter_->on_sleep = [this] {
        // The shutdown is set during the third sleep, so the turn that follows it returns false
        // and ends the loop after exactly three sleeps.
        if (waiter_->sleeps.size() == 3) engine_->lock()->shutdown = true;
    };
    track_sessions(*engine_, tracker_);
    EXPECT_EQ(waiter_->sleeps, (std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(1000))));
    EXPECT_FALSE(session_turn(*engine_, tracker_));
}

TEST_F(SessionsTest, ThreadLetsItsEngineGoAfterTheShutdown) {
    // A weak pointer watches the engine without keeping it alive. The fixture gives its own
    // pointer to the thread, so the engine can only go once the thread releases it.
    std::weak_ptr<Engine> watched = engine_;
    engine_->lock()->shutdown = true;
    ASSERT_TRUE(start_session_thread(std::move(engine_)));
    // The release happens on another thread at an unknown moment, so the test waits for it, but no
    // longer than 10 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!watched.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_TRUE(watched.expired());
}

TEST(ExitReason, FollowsTheCodeTable) {
    struct Case {
        std::optional<std::int32_t> code;
        std::string_view end;
    };
    // From 129 to 192 a code means 128 plus a signal from 1 to 64, so 128 and 193 are errors.
    // Windows reports crashes as codes from 0xC0000000 up when read as unsigned: 0xBFFFFFFF lies
    // just below, and -1 is 0xFFFFFFFF, so it counts as a crash.
    for (const auto& c : {Case{std::nullopt, "unknown"}, Case{0, "normal"}, Case{1, "error"}, Case{128, "error"},
                          Case{129, "crash"}, Case{192, "crash"}, Case{193, "error"}, Case{255, "error"},
                          Case{static_cast<std::int32_t>(0xC0000005u), "crash"},
                          Case{static_cast<std::int32_t>(0xBFFFFFFFu), "error"}, Case{-1, "crash"}}) {
        EXPECT_EQ(exit_reason(c.code), c.end) << (c.code ? std::to_string(*c.code) : "none");
    }
}

}  // namespace
}  // namespace korvendil::engine
