/*
 * Follows session records from opening to upload-ready storage: parsing, JSON output, the queue
 * file, heartbeats, closing, and the worker's shutdown. A launcher session is timed by a tracker
 * held in the state, while game sessions are raised by heartbeat_session. Records and events share
 * telemetry-queue.json, which is saved as they change and read back by load_event_queue. Functions
 * that take a LockedTelemetry expect the caller to hold the lock, so the tests wrap those calls in
 * a short scope. The final tests cover stopping and switching statistics off and on.
 */
#include "telemetry/session.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <thread>

#include "log/log.hpp"

#include "telemetry/activity.hpp"
#include "telemetry/events.hpp"
#include "telemetry/fixture.hpp"
#include "telemetry/queue.hpp"
#include "telemetry/session_ops.hpp"
#include "telemetry/uploader.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::telemetry {
namespace {

using korvendil::test::read_file;
using korvendil::test::TempDir;
using korvendil::test::write_file;
using std::chrono::seconds;
using testing::StatsFixture;

// Dereferences the result unchecked, so it is meant for valid JSON; the malformed records in these
// tests are wrong in content, not in syntax.
json::JsonValue parse(std::string_view text) { return *json::parse_json(text); }

constexpr const char* kId = "0123456789abcdef0123456789abcdef";

// Builds the smallest record the reader accepts: id, kind, seq, started_at and state. The tests
// break one of these at a time.
std::string session_element(std::string_view id, std::string_view kind, std::string_view state) {
    return "{\"id\":\"" + std::string(id) + "\",\"kind\":\"" + std::string(kind) + "\",\"seq\":2,\"started_at\":100," +
           "\"state\":\"" + std::string(state) + "\"}";
}

TEST(ReadSessionRecord, NeedsItsKeyMembersAndReadsTheRestLeniently) {
    EXPECT_TRUE(read_session_record(parse(session_element(kId, "game", "open"))));
    EXPECT_TRUE(read_session_record(parse(session_element("0123456789ABCDEF0123456789ABCDEF", "launcher", "closed"))));
    // In order: an id of 31 characters instead of 32, a kind with a capital, an unknown state, a
    // negative seq and a missing started_at. Each is enough to reject the record.
    for (auto bad : {session_element("0123456789abcdef0123456789abcde", "game", "open"),
                     session_element(kId, "Game", "open"), session_element(kId, "game", "paused"),
                     std::string(R"({"id":"0123456789abcdef0123456789abcdef","kind":"game","seq":-1,"started_at":1,"state":"open"})"),
                     std::string(R"({"id":"0123456789abcdef0123456789abcdef","kind":"game","seq":1,"state":"open"})")}) {
        EXPECT_FALSE(read_session_record(parse(bad))) << bad;
    }
    // Outside the key members a bad value falls back to its default: the text in open_s gives 0
    // and the number in first_launch gives false. The pid 4294967297 is 2^32 + 1, so its low 32
    // bits are 1.
    auto r = read_session_record(parse(
        R"({"id":"0123456789abcdef0123456789abcdef","kind":"game","seq":3,"started_at":5,"state":"incomplete",
            "open_s":"x","foreground_s":7,"pid":4294967297,"first_launch":1,"launcher_exited":true,"end":"crash"})"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->open_s, 0u);
    EXPECT_EQ(r->foreground_s, 7u);
    EXPECT_EQ(r->pid, 1u);  // low 32 bits
    EXPECT_FALSE(r->first_launch);
    EXPECT_TRUE(r->launcher_exited);
    EXPECT_EQ(r->end, "crash");
}

TEST(SessionJson, HasGameMembersOnlyForGames) {
    SessionRecord launcher;
    launcher.id = kId;
    launcher.kind = "launcher";
    EXPECT_EQ(json::to_json_text(session_json(launcher)),
              R"({"id":"0123456789abcdef0123456789abcdef","kind":"launcher","seq":1,"started_at":0,"open_s":0,)"
              R"("foreground_s":null,"suspended_s":0,"state":"open","end":null,"ended_at":null})");
    SessionRecord game = launcher;
    game.kind = "game";
    game.game_id = "jeu";
    game.pid = 42;
    // The queued form adds pid, launcher_exited, sent_seq and updated_at after the members that
    // session_json writes.
    EXPECT_EQ(json::to_json_text(queued_session_json(game)),
              R"({"id":"0123456789abcdef0123456789abcdef","kind":"game","seq":1,"game_id":"jeu","release_id":null,)"
              R"("version":null,"first_launch":false,"started_at":0,"open_s":0,"foreground_s":null,"suspended_s":0,)"
              R"("state":"open","end":null,"ended_at":null,"pid":42,"launcher_exited":false,"sent_seq":0,"updated_at":0})");
}

TEST(LoadEventQueue, SkipsInvalidElementsAndKeepsTheLastFiveHundred) {
    TempDir dir{TempDir::Place::memory};
    std::string events;
    for (int i = 0; i < 600; ++i)
        events += "{\"id\":\"e" + std::to_string(i) + "\",\"type\":\"t\",\"at\":1},";
    // The two invalid elements come last, so the order of the steps shows: filtering first leaves
    // 600 events, of which e100 to e599 are kept. Trimming first would start at e102 and leave
    // only 498.
    events += R"({"id":"sans type"},{"id":7,"type":"t"})";
    write_file(dir / "telemetry-queue.json",
               "{\"v\":1,\"events\":[" + events + "],\"sessions\":[" + session_element(kId, "game", "open") + "," +
                   session_element(kId, "game", "paused") + "]}");
    auto q = load_event_queue(dir.path(), true);
    ASSERT_EQ(q.events.size(), 500u);
    EXPECT_EQ(*json::get_json_str(q.events.front(), "id"), "e100");
    EXPECT_EQ(*json::get_json_str(q.events.back(), "id"), "e599");
    EXPECT_EQ(q.sessions.size(), 1u);
}

TEST(LoadEventQueue, DeletesWhatCannotBeParsedOrIsNotWanted) {
    TempDir dir{TempDir::Place::memory};
    auto queue = dir / "telemetry-queue.json";
    write_file(queue, "{pas du json");
    EXPECT_TRUE(load_event_queue(dir.path(), true).events.empty());
    EXPECT_FALSE(std::filesystem::exists(queue));

    // This text is valid; it is the false argument that gets the file deleted, so a queue left
    // from before statistics were turned off does not survive.
    write_file(queue, R"({"events":[{"id":"a","type":"t"}]})");
    EXPECT_TRUE(load_event_queue(dir.path(), false).events.empty());
    EXPECT_FALSE(std::filesystem::exists(queue));

    write_file(queue, "");
    // The added bytes are zeros, which would not parse and would get the file deleted. That it
    // survives shows the size is refused before any parsing.
    std::filesystem::resize_file(queue, 67108864 + 1);  // past the state-file cap: unreadable, left alone
    EXPECT_TRUE(load_event_queue(dir.path(), true).events.empty());
    EXPECT_EQ(std::filesystem::file_size(queue), 67108864u + 1);
    std::filesystem::remove(queue);

    std::filesystem::create_directory(queue);  // unreadable: left alone
    EXPECT_TRUE(load_event_queue(dir.path(), true).events.empty());
    EXPECT_TRUE(std::filesystem::is_directory(queue));
}

TEST(SaveEventQueue, WritesTheMembersInOrderAndReadsBack) {
    StatsFixture f;
    record_event(*f.context, "game_view", {{"game_id", json::make_json_string("jeu")}});
    auto id = *open_game_session(*f.context, "jeu", "r", "1.0.0", 4242, true);
    {
        // The lock is held from the change of the record to the end of the save, so the file
        // cannot show a half-made change.
        LockedTelemetry locked(*f.context);
        auto& r = locked.state().sessions.back();
        r.sent_seq = 1;
        r.launcher_exited = true;
        save_event_queue(locked);
    }
    auto text = read_file(f.dir / "telemetry-queue.json");
    EXPECT_TRUE(text.starts_with("{\n  \"v\": 1,\n  \"events\": [\n    {\n      \"id\": \"")) << text;
    EXPECT_LT(text.find("\"events\""), text.find("\"sessions\""));
    EXPECT_TRUE(text.ends_with("}\n"));

    auto loaded = load_event_queue(f.dir.path(), true);
    ASSERT_EQ(loaded.events.size(), 1u);
    EXPECT_TRUE(json::json_values_equal(loaded.events[0], f.state().events[0]));
    ASSERT_EQ(loaded.sessions.size(), 1u);
    // Comparing the queued text covers every stored member at once; the checks after it name the
    // ones that matter most after a restart.
    EXPECT_EQ(json::to_json_text(queued_session_json(loaded.sessions[0])),
              json::to_json_text(queued_session_json(f.state().sessions.back())));
    EXPECT_EQ(loaded.sessions[0].id, id);
    EXPECT_EQ(loaded.sessions[0].pid, 4242u);
    EXPECT_EQ(loaded.sessions[0].sent_seq, 1u);
    EXPECT_TRUE(loaded.sessions[0].launcher_exited);
}

TEST(SaveEventQueue, AFailedWriteKeepsEverythingForTheNextSave) {
    StatsFixture f;
    write_file(f.dir / "fichier", "");
    // A regular file stands where a parent folder would be needed, so the folder cannot be
    // created, whatever rights the test runs with.
    f.context->config_dir = f.dir / "fichier" / "config";  // cannot be made: every write fails
    log::LogCapture logs;
    record_game_uninstall(*f.context, "jeu", "r", "1.0.0");
    record_event(*f.context, "game_view", {});
    EXPECT_EQ(f.state().events.size(), 2u);
    EXPECT_TRUE(f.state().counters.games["jeu"].uninstalled);
    EXPECT_FALSE(std::filesystem::exists(f.context->config_dir));
    // Failed saves may be logged at debug level only, since statistics must not fill the log of a
    // user whose folder cannot be written.
    for (const auto& r : logs.records()) EXPECT_EQ(r.level, log::LogLevel::debug) << r.message;

    std::filesystem::remove(f.dir / "fichier");
    // With the obstacle gone, one new event is enough to write all three, because each save writes
    // the whole queue from memory.
    record_event(*f.context, "launcher_start", {});
    EXPECT_EQ(load_event_queue(f.context->config_dir, true).events.size(), 3u);
    // The first view of the day saves the counters, and that save also carries the uninstall mark
    // whose own write failed earlier.
    record_game_view(*f.context, "autre");
    auto counters = read_telemetry_state_file(f.context->config_dir / "telemetry.json");
    ASSERT_TRUE(counters.is_loaded());
    EXPECT_TRUE(counters.value()->games.at("jeu").uninstalled);
}

TEST(OpenLauncherSession, EndsTheOneLeftOpenAsInterrupted) {
    StatsFixture f;
    // Imitates a session found in the queue after a launcher that never closed it.
    SessionRecord left;
    left.id = kId;
    left.kind = "launcher";
    left.started_at = 1000;
    left.open_s = 50;
    left.suspended_s = 10;
    left.updated_at = 1055;
    f.state().sessions.push_back(left);
    {
        LockedTelemetry locked(*f.context);
        open_launcher_session(locked, f.time.wall);
    }
    const auto& old = f.state().sessions[0];
    EXPECT_EQ(old.state, "incomplete");
    EXPECT_EQ(old.end, "interrupted");
    // The end is rebuilt as started_at + open_s + suspended_s = 1000 + 50 + 10 = 1060, and not
    // taken from updated_at, which stays at 1055.
    EXPECT_EQ(old.ended_at, 1060u);
    EXPECT_EQ(old.seq, 2u);
    EXPECT_EQ(old.updated_at, 1055u);
    ASSERT_EQ(f.state().sessions.size(), 2u);
    EXPECT_EQ(f.state().sessions[1].state, "open");
    EXPECT_EQ(f.state().tracker->session_id, f.state().sessions[1].id);

    // Counts read back from a damaged queue cannot wrap the end round to a small instant.
    StatsFixture g;
    // Adding 60 seconds to UINT64_MAX - 20 would wrap round to 39; the sum stops at UINT64_MAX
    // instead.
    left.started_at = UINT64_MAX - 20;
    g.state().sessions.push_back(left);
    {
        LockedTelemetry locked(*g.context);
        open_launcher_session(locked, g.time.wall);
    }
    EXPECT_EQ(g.state().sessions[0].ended_at, UINT64_MAX);
}

TEST(OpenGameSession, KeepsFortyRecordsDroppingFinishedOnesFirst) {
    StatsFixture f;
    for (int i = 0; i < 40; ++i) {
        SessionRecord r;
        r.id = std::to_string(i);
        r.kind = "game";
        // Records 0 and 1 are closed and the others open, so the new session pushes out record 0
        // and leaves record 1 in front.
        r.state = i < 2 ? "closed" : "open";
        f.state().sessions.push_back(r);
    }
    ASSERT_TRUE(open_game_session(*f.context, "jeu", "r", "1.0.0", 77, true));
    ASSERT_EQ(f.state().sessions.size(), 40u);
    EXPECT_EQ(f.state().sessions[0].id, "1");  // the oldest closed one went
    EXPECT_EQ(f.state().sessions.back().pid, 77u);
    EXPECT_EQ(f.state().sessions.back().foreground_s, 0u);

    for (auto& s : f.state().sessions) s.state = "open";
    // The new session makes 42 records, so two must go. With none finished, the oldest open ones,
    // 1 and 2, are dropped.
    f.state().sessions.push_back(f.state().sessions.back());  // 41 open records
    ASSERT_TRUE(open_game_session(*f.context, "jeu", "r", "1.0.0", 78, false));
    EXPECT_EQ(f.state().sessions.size(), 40u);
    EXPECT_EQ(f.state().sessions[0].id, "3");  // two of the oldest open ones went
}

TEST(TickSessionTime, TellsSuspensionFromUse) {
    StatsFixture f;
    auto tracker = start_tracker("s", f.context->time);
    for (int i = 0; i < 3; ++i) {
        f.time.advance(seconds(5));
        tick_session_time(tracker, f.context->time);
    }
    EXPECT_DOUBLE_EQ(tracker.open_s, 15);
    // The next tick sees 601 seconds of wall time against 1 of monotonic time. The whole 601 goes
    // to suspended_s and open_s stays at 15.
    f.time.wall += 600;  // a sleep: the monotonic clock stood still
    f.time.advance(seconds(1));
    tick_session_time(tracker, f.context->time);
    EXPECT_DOUBLE_EQ(tracker.suspended_s, 601);
    // The wall clock going backwards is not taken for a suspension: the 4 monotonic seconds are
    // added to open_s, 15 + 4 = 19.
    f.time.wall -= 3600;  // the wall clock jumps back: only the monotonic time counts
    f.time.mono += seconds(4);
    tick_session_time(tracker, f.context->time);
    EXPECT_DOUBLE_EQ(tracker.open_s, 19);
}

TEST(HeartbeatDue, EveryThirtySeconds) {
    StatsFixture f;
    auto tracker = start_tracker("s", f.context->time);
    f.time.advance(seconds(29));
    EXPECT_FALSE(heartbeat_due(tracker, f.context->time));
    f.time.advance(seconds(1));
    EXPECT_TRUE(heartbeat_due(tracker, f.context->time));
    // A true answer starts a new period, so asking again at the same instant gives false.
    EXPECT_FALSE(heartbeat_due(tracker, f.context->time));
}

TEST(HeartbeatSession, OnlyRaisesCountersOfAnOpenRecord) {
    StatsFixture f;
    auto id = *open_game_session(*f.context, "jeu", "r", "1.0.0", 1, false);
    // The three values are foreground, open and suspended seconds. Fractions are cut off: 12.7 is
    // stored as 12 and 100.9 as 100.
    heartbeat_session(*f.context, id, 12.7, 100.9, 3.0);
    // A missing foreground, a lower open time and a negative suspension leave the stored values
    // alone. The call still adds one to seq, which goes from 1 to 3 over the two heartbeats.
    heartbeat_session(*f.context, id, std::nullopt, 90.0, -5.0);
    // This reference points into the sessions vector, so no session may be opened while it is in
    // use.
    const auto& r = f.state().sessions.back();
    EXPECT_EQ(r.open_s, 100u);
    EXPECT_EQ(r.foreground_s, 12u);
    EXPECT_EQ(r.suspended_s, 3u);
    EXPECT_EQ(r.seq, 3u);

    // A record no longer open is left alone, but the queue is still saved.
    f.state().sessions.back().state = "closed";
    std::filesystem::remove(f.dir / "telemetry-queue.json");
    heartbeat_session(*f.context, id, 50.0, 500.0, 50.0);
    EXPECT_EQ(r.open_s, 100u);
    EXPECT_EQ(r.seq, 3u);
    EXPECT_TRUE(std::filesystem::exists(f.dir / "telemetry-queue.json"));
    // Conversion is defined at the extremes: NaN becomes 0 and a value too large for 64 bits
    // becomes UINT64_MAX.
    EXPECT_EQ(whole_seconds(std::nan("")), 0u);
    EXPECT_EQ(whole_seconds(1e30), UINT64_MAX);
}

TEST(CloseLauncherSession, ClosesFromTheTrackerAndFlagsOpenGames) {
    StatsFixture f;
    start_launcher_statistics(*f.context);
    auto game = *open_game_session(*f.context, "jeu", "r", "1.0.0", 1, false);
    f.time.advance(seconds(10));
    {
        LockedTelemetry locked(*f.context);
        // Higher than the 10 seconds the tracker will have, so a close that only raised the
        // counter, as a heartbeat does, would leave 999.
        locked.state().sessions[0].open_s = 999;  // replaced, not raised
        close_launcher_session(locked, f.time.wall);
    }
    const auto& launcher = f.state().sessions[0];
    EXPECT_EQ(launcher.state, "closed");
    EXPECT_EQ(launcher.end, "normal");
    EXPECT_EQ(launcher.open_s, 10u);
    EXPECT_EQ(launcher.ended_at, f.time.wall);
    EXPECT_EQ(launcher.seq, 2u);
    EXPECT_FALSE(f.state().tracker);
    const auto& g = f.state().sessions[1];
    EXPECT_EQ(g.id, game);
    EXPECT_TRUE(g.launcher_exited);
    // Setting launcher_exited does not raise seq, and the game's record stays open: the game may
    // go on running without the launcher.
    EXPECT_EQ(g.seq, 1u);
    EXPECT_EQ(g.state, "open");
    EXPECT_NE(read_file(f.dir / "telemetry-queue.json").find("\"launcher_exited\": true"), std::string::npos);
}

TEST(StopTelemetry, ClosesTheLauncherSessionAndEndsTheWaitingWorker) {
    StatsFixture f;
    start_launcher_statistics(*f.context);
    auto game = *open_game_session(*f.context, "jeu", "r", "1.0.0", 1, false);
    // With so long a wait, a worker that ended by timing out could not be mistaken for one that
    // was woken.
    f.context->loop_wait = std::chrono::hours(1);  // only a notification can end the wait
    f.time.advance(seconds(7));
    // The promise allows a wait with a time limit, which std::thread::join does not offer.
    std::promise<void> ended;
    auto ended_future = ended.get_future();
    std::thread worker([&] {
        run_telemetry_worker(*f.context);
        ended.set_value();
    });
    // Give the worker time to enter its wait, so that only the wake-up can end it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop_telemetry(*f.context);
    bool woke = ended_future.wait_for(seconds(10)) == std::future_status::ready;
    // Without this second wake-up a missed notification would leave join() waiting for up to an
    // hour; now the test fails instead of hanging.
    if (!woke) f.context->wake.notify_all();
    worker.join();
    EXPECT_TRUE(woke) << "the worker was not woken";
    EXPECT_TRUE(f.state().stop);
    EXPECT_EQ(f.state().sessions[0].state, "closed");
    EXPECT_EQ(f.state().sessions[0].open_s, 7u);
    EXPECT_EQ(f.state().sessions[1].id, game);
    EXPECT_TRUE(f.state().sessions[1].launcher_exited);
    auto saved = load_event_queue(f.dir.path(), true);
    ASSERT_EQ(saved.sessions.size(), 2u);
    EXPECT_EQ(saved.sessions[0].state, "closed");

    // With statistics off the stop flag is still set, so a worker can end, but no queue file is
    // written.
    StatsFixture off(false);
    stop_telemetry(*off.context);
    EXPECT_TRUE(off.state().stop);
    EXPECT_FALSE(std::filesystem::exists(off.dir / "telemetry-queue.json"));
}

TEST(SwitchingStatistics, OffClearsTheQueueAndOnOpensNothing) {
    StatsFixture f;
    start_launcher_statistics(*f.context);
    ASSERT_TRUE(std::filesystem::exists(f.dir / "telemetry-queue.json"));
    log::LogCapture logs;
    bool must_delete;
    {
        std::lock_guard lock(f.context->mutex);
        // The switch is made in two steps: the state changes under the mutex, and the result tells
        // the caller to finish by deleting the file once the lock is released.
        must_delete = set_statistics_enabled(f.state(), false);
    }
    ASSERT_TRUE(must_delete);
    finish_disabling_statistics(*f.context);
    EXPECT_FALSE(std::filesystem::exists(f.dir / "telemetry-queue.json"));
    // Only the queue is erased. The counters stay on disk, so history such as the install date
    // survives a switch off and on.
    EXPECT_TRUE(std::filesystem::exists(f.dir / "telemetry.json"));
    EXPECT_TRUE(logs.contains(log::LogLevel::info, "statistiques d'utilisation désactivées : file locale effacée"));
    {
        std::lock_guard lock(f.context->mutex);
        // Switching on returns false because there is nothing to delete, and it opens no launcher
        // session, so the tracker stays empty.
        EXPECT_FALSE(set_statistics_enabled(f.state(), true));
    }
    EXPECT_TRUE(f.state().events.empty());
    EXPECT_TRUE(f.state().sessions.empty());
    EXPECT_FALSE(f.state().tracker);
    record_event(*f.context, "game_view", {});
    EXPECT_EQ(f.state().events.size(), 1u);  // events are recorded again at once
}

}  // namespace
}  // namespace korvendil::telemetry
