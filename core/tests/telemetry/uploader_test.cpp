/*
 * Exercises the usage-statistics upload one `telemetry_turn` at a time, with a scripted HTTP
 * client and a clock moved by hand. A typical test queues events or sessions in the fixture's
 * state, scripts the answers, advances the time to the due moment, runs a turn, then reads the
 * posts, the state left behind and the captured logs. The client's `during_request` hook changes
 * the state in the middle of a post, which shows what a turn may remove afterwards. Two tests near
 * the end run the loop on real threads, and the last one checks how a run is marked as a test.
 */
#include "telemetry/uploader.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <future>
#include <thread>

#include "log/log.hpp"
#include "telemetry/activity.hpp"
#include "telemetry/events.hpp"
#include "telemetry/fixture.hpp"
#include "telemetry/session_ops.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::telemetry {
namespace {

using std::chrono::seconds;
using testing::StatsFixture;

json::JsonValue body_of(const testing::ScriptedClient::Post& post) { return *json::parse_json(post.body); }
// The key must be present and hold an array: neither lookup is checked, so a missing key is not
// counted as zero.
std::size_t count_in(const json::JsonValue& body, std::string_view key) {
    return json::get_json_field(body, key)->as_array()->size();
}

void queue_events(StatsFixture& f, int n) {
    for (int i = 0; i < n; ++i) record_event(*f.context, "game_view", {{"n", json::json_uint(static_cast<std::uint64_t>(i))}});
}

TEST(Uploader, FirstAttemptComesTwentySecondsAfterStart) {
    StatsFixture f;
    start_launcher_statistics(*f.context);
    // The two steps stand on either side of the limit: nothing goes at 19 s, and the turn at
    // exactly 20 s posts.
    f.time.advance(seconds(19));
    telemetry_turn(*f.context);
    EXPECT_TRUE(f.client->posts.empty());
    f.time.advance(seconds(1));
    telemetry_turn(*f.context);
    ASSERT_EQ(f.client->posts.size(), 1u);
    const auto& post = f.client->posts[0];
    EXPECT_EQ(post.url, "https://service.test/api/v1/telemetry");
    auto body = body_of(post);
    // Compares the raw text rather than parsed JSON, so the order of the members is pinned too.
    EXPECT_TRUE(post.body.starts_with(
        R"({"schema":1,"launcher_version":"1.10.0","channel":"linux","test":false,"events":[{"id":")"))
        << post.body;
    // The test queues nothing itself: these three events and the one session come from starting
    // the statistics and running the turns. No answer is scripted either, so the client's default
    // one counts as a success.
    EXPECT_EQ(count_in(body, "events"), 3u);
    ASSERT_EQ(count_in(body, "sessions"), 1u);
    const auto& session = json::get_json_field(body, "sessions")->as_array()->front();
    EXPECT_FALSE(json::get_json_field(session, "sent_seq"));  // queue-only members stay home
    EXPECT_TRUE(f.state().events.empty());
    ASSERT_EQ(f.state().sessions.size(), 1u);  // still open: kept, marked sent
    EXPECT_TRUE(f.state().sessions[0].fully_sent());
}

TEST(Uploader, BacksOffStepByStepAndResetsOnSuccess) {
    StatsFixture f;
    queue_events(f, 1);
    // Seven answers for seven attempts: the turn at 20 s takes the first 503, and the six rounds
    // of the loop take the other five and the final 204.
    f.client->answers = {std::uint16_t{503}, std::uint16_t{503}, std::uint16_t{503}, std::uint16_t{503},
                         std::uint16_t{503}, std::uint16_t{503}, std::uint16_t{204}};
    log::LogCapture logs;
    f.time.advance(seconds(20));
    telemetry_turn(*f.context);
    std::vector<long> gaps;
    for (int attempt = 1; attempt < 7; ++attempt) {
        std::size_t before = f.client->posts.size();
        long waited = 0;
        // Moves on in 5 s steps until a new post appears, so a gap is measured to the nearest step
        // above it; the expected waits are all multiples of 5.
        while (f.client->posts.size() == before) {
            f.time.advance(seconds(5));
            waited += 5;
            telemetry_turn(*f.context);
        }
        gaps.push_back(waited);
    }
    // A gap is the wait after one more failure in a row. The fifth failure reaches 1800 s and the
    // sixth stays there, so the delay is capped.
    EXPECT_EQ(gaps, (std::vector<long>{60, 120, 300, 600, 1800, 1800}));
    EXPECT_EQ(f.state().failures, 0u);
    EXPECT_TRUE(f.state().events.empty());
    // One record for each 503; the closing 204 logs nothing.
    EXPECT_EQ(logs.records().size(), 6u);
    EXPECT_TRUE(logs.contains(log::LogLevel::info, "statistiques : envoi différé (réponse 503)"));
}

TEST(Uploader, TransportFailureBacksOffSilently) {
    StatsFixture f;
    queue_events(f, 1);
    // An error in place of a status means that no answer came back. It counts as a failure and
    // delays the next attempt like a 503, but leaves no log record, and the event stays queued.
    f.client->answers = {fail(ErrorKind::network, "requête : hors ligne")};
    log::LogCapture logs;
    f.time.advance(seconds(20));
    telemetry_turn(*f.context);
    EXPECT_EQ(f.state().failures, 1u);
    EXPECT_EQ(f.state().next_attempt, f.time.mono + seconds(60));
    EXPECT_TRUE(logs.records().empty());
    EXPECT_EQ(f.state().events.size(), 1u);
}

TEST(Uploader, RefusedBatchIsDroppedWithAWarning) {
    StatsFixture f;
    // More than one batch holds: a post takes 100 events, so the 413 discards those 100 and leaves
    // 50.
    queue_events(f, 150);
    f.client->answers = {std::uint16_t{413}};
    log::LogCapture logs;
    f.time.advance(seconds(20));
    telemetry_turn(*f.context);
    EXPECT_TRUE(logs.contains(log::LogLevel::warning, "statistiques : lot refusé par le serveur (413), écarté"));
    EXPECT_EQ(f.state().events.size(), 50u);
    // A refusal is not a failure to back off from. With events still queued the next turn is due
    // in 5 s, and once the queue is empty the usual 120 s applies.
    EXPECT_EQ(f.state().next_attempt, f.time.mono + seconds(5));  // events remain
    f.time.advance(seconds(5));
    telemetry_turn(*f.context);
    EXPECT_EQ(count_in(body_of(f.client->posts.back()), "events"), 50u);
    EXPECT_TRUE(f.state().events.empty());
    EXPECT_EQ(f.state().next_attempt, f.time.mono + seconds(120));
}

// Three outcomes: a 2xx removes the batch silently, a 400 or 422 removes it with a warning, and
// the other statuses listed keep it for a later attempt and count one failure.
TEST(Uploader, JudgesEachStatus) {
    struct Case {
        std::uint16_t status;
        bool batch_gone;
        // Null when nothing may be logged.
        const char* log;
    };
    const Case cases[] = {
        {200, true, nullptr},
        {299, true, nullptr},
        {400, true, "statistiques : lot refusé par le serveur (400), écarté"},
        {422, true, "statistiques : lot refusé par le serveur (422), écarté"},
        {301, false, "statistiques : envoi différé (réponse 301)"},
        {404, false, "statistiques : envoi différé (réponse 404)"},
        {429, false, "statistiques : envoi différé (réponse 429)"},
        {500, false, "statistiques : envoi différé (réponse 500)"},
    };
    for (const auto& c : cases) {
        // A new fixture for each status, so that no queue, failure count or due time carries over
        // from the case before.
        StatsFixture f;
        queue_events(f, 1);
        f.client->answers = {c.status};
        log::LogCapture logs;
        f.time.advance(seconds(20));
        telemetry_turn(*f.context);
        EXPECT_EQ(f.state().events.empty(), c.batch_gone) << c.status;
        EXPECT_EQ(f.state().failures, c.batch_gone ? 0u : 1u) << c.status;
        if (c.log) {
            EXPECT_EQ(logs.records().size(), 1u) << c.status;
            EXPECT_EQ(logs.records().at(0).message, c.log);
        } else {
            EXPECT_TRUE(logs.records().empty()) << c.status;
        }
    }
}

TEST(Uploader, SendsTwentySessionsAtATimeAndDropsFinishedOnes) {
    StatsFixture f;
    for (int i = 0; i < 25; ++i) {
        SessionRecord r;
        r.id = std::to_string(i);
        r.kind = "game";
        // Even numbers are closed and odd ones open, so the first twenty hold ten of each and the
        // last five, 20 to 24, do not fit in the batch.
        r.state = i % 2 ? "open" : "closed";
        r.started_at = f.time.wall;
        f.state().sessions.push_back(r);
    }
    f.time.advance(seconds(20));
    telemetry_turn(*f.context);
    EXPECT_EQ(count_in(body_of(f.client->posts.back()), "sessions"), 20u);
    // The 10 closed ones sent are gone; 10 open ones stay sent, 5 unsent remain.
    EXPECT_EQ(f.state().sessions.size(), 15u);
    // A record never posted is not fully sent, even with its sequence numbers left at their
    // defaults; that is what the five left over rely on.
    EXPECT_EQ(std::count_if(f.state().sessions.begin(), f.state().sessions.end(),
                            [](const SessionRecord& s) { return !s.fully_sent(); }),
              5);
    // Unsent sessions do not shorten the wait to 5 s as leftover events do: the five go with the
    // next regular attempt.
    EXPECT_EQ(f.state().next_attempt, f.time.mono + seconds(120));
}

TEST(Uploader, ARecordChangedDuringTheRequestGoesAgain) {
    StatsFixture f;
    auto id = *open_game_session(*f.context, "jeu", "r", "1.0.0", 1, false);
    heartbeat_session(*f.context, id, 1.0, 1.0, 0.0);
    heartbeat_session(*f.context, id, 2.0, 2.0, 0.0);  // seq 3
    // Runs while the post is in flight, after the batch was built from the record at seq 3.
    f.client->during_request = [&] { heartbeat_session(*f.context, id, 3.0, 3.0, 0.0); };
    f.time.advance(seconds(20));
    telemetry_turn(*f.context);
    const auto& r = f.state().sessions.back();
    EXPECT_EQ(r.seq, 4u);
    // What is marked as sent is the seq the batch carried, not the current one. Marking 4 here
    // would lose the last heartbeat, as the record would no longer count as changed.
    EXPECT_EQ(r.sent_seq, 3u);
    // Without this the second post would raise the seq again and the record would never catch up.
    f.client->during_request = nullptr;
    f.time.advance(seconds(120));
    telemetry_turn(*f.context);
    EXPECT_EQ(f.client->posts.size(), 2u);
    EXPECT_TRUE(f.state().sessions.back().fully_sent());
}

TEST(Uploader, EventsQueuedDuringTheRequestStay) {
    StatsFixture f;
    queue_events(f, 2);
    f.client->during_request = [&] { record_event(*f.context, "game_uninstall", {}); };
    f.time.advance(seconds(20));
    telemetry_turn(*f.context);
    // Only the two events that were in the batch are removed; emptying the whole queue after a
    // success would lose this one.
    EXPECT_EQ(f.event_types(), std::vector<std::string>{"game_uninstall"});
}

// Three events that must go: one far too old, one without a date, and one whose age is exactly the
// limit when the turn runs, since the clock moves 20 s first. The limit itself therefore counts as
// expired.
TEST(Uploader, ExpiresOldEventsBeforeBuildingABatch) {
    StatsFixture f;
    f.state().events.push_back(*json::parse_json(R"({"id":"vieux","type":"t","at":1})"));
    f.state().events.push_back(*json::parse_json(R"({"id":"sans-date","type":"t"})"));
    f.state().events.push_back(json::make_json_object(
        {{"id", json::make_json_string("limite")}, {"type", json::make_json_string("t")},
         {"at", json::json_uint(f.time.wall + 20 - kEventExpirySeconds)}}));
    f.time.advance(seconds(20));
    telemetry_turn(*f.context);
    EXPECT_TRUE(f.client->posts.empty());
    EXPECT_TRUE(f.state().events.empty());
    // With nothing to send no request is made, yet the next attempt is still set a full interval
    // away.
    EXPECT_EQ(f.state().next_attempt, f.time.mono + seconds(120));
}

TEST(Uploader, ExpiresOnlyOldSessionsThatAreFinishedAndSent) {
    StatsFixture f;
    auto session = [&](std::string id, std::string state, std::uint64_t started_at, bool sent) {
        SessionRecord r;
        r.id = std::move(id);
        r.kind = "game";
        r.state = std::move(state);
        r.started_at = started_at;
        r.seq = 2;
        // A sent_seq of 1 against a seq of 2 is a record whose last change the server has not
        // accepted.
        r.sent_seq = sent ? 2 : 1;
        f.state().sessions.push_back(r);
    };
    // Exactly at the limit once the clock has moved by 20 s; `old + 1` is one second too young to
    // expire.
    std::uint64_t old = f.time.wall + 20 - kEventExpirySeconds;
    session("vieille-envoyee", "closed", old, true);
    session("vieille-jamais-acceptee", "incomplete", old, false);
    session("vieille-ouverte", "open", old, true);
    session("recente-envoyee", "closed", old + 1, true);
    // A far-future date read back from the queue file is no reason to expire.
    f.state().events.push_back(json::make_json_object({{"id", json::make_json_string("futur")},
                                                       {"type", json::make_json_string("t")},
                                                       {"at", json::json_uint(UINT64_MAX)}}));
    f.time.advance(seconds(20));
    telemetry_turn(*f.context);
    ASSERT_EQ(f.client->posts.size(), 1u);
    auto body = body_of(f.client->posts[0]);
    // The future event survived the expiry and was posted. Of the four sessions only the one with
    // an unsent change goes with it.
    EXPECT_EQ(count_in(body, "events"), 1u);
    ASSERT_EQ(count_in(body, "sessions"), 1u);
    EXPECT_EQ(*json::get_json_str(json::get_json_field(body, "sessions")->as_array()->front(), "id"),
              "vieille-jamais-acceptee");
    std::vector<std::string> left;
    for (const auto& r : f.state().sessions) left.push_back(r.id);
    EXPECT_EQ(left, (std::vector<std::string>{"vieille-ouverte"}));  // the sent finished ones went after the 2xx
}

TEST(Uploader, AGameExitBringsTheNextAttemptForwardOnlyWhileNothingFails) {
    struct Case {
        std::uint64_t failures;
        seconds due_in;
        seconds expected;
    };
    // With no failures the wait becomes the shorter of what is left and 10 s: 120 becomes 10, 3
    // stays 3. After failures the back-off of 300 s is left alone.
    const Case cases[] = {{0, seconds(120), seconds(10)}, {0, seconds(3), seconds(3)}, {2, seconds(300), seconds(300)}};
    for (const auto& c : cases) {
        StatsFixture f;
        f.state().failures = c.failures;
        f.state().next_attempt = f.time.mono + c.due_in;
        {
            // The inner block ends the lock before the thread is woken.
            LockedTelemetry locked(*f.context);
            bring_upload_forward(locked);
        }
        wake_telemetry_thread(*f.context);
        EXPECT_EQ(f.state().next_attempt, f.time.mono + c.expected) << c.failures << " " << c.due_in.count();
    }

    // The closed session of a game goes about 10 s after the exit, not 120 s.
    StatsFixture f;
    auto id = *open_game_session(*f.context, "jeu", "r", "1.0.0", 9, false);
    f.time.advance(seconds(20));
    telemetry_turn(*f.context);
    ASSERT_EQ(f.client->posts.size(), 1u);
    {
        LockedTelemetry locked(*f.context);
        auto& r = locked.state().sessions.back();
        r.state = "closed";
        r.end = "normal";
        // The raised seq is what makes the already sent record go again; a changed state alone
        // would not mark it as unsent.
        r.seq += 1;
        bring_upload_forward(locked);
    }
    f.time.advance(seconds(5));
    telemetry_turn(*f.context);
    EXPECT_EQ(f.client->posts.size(), 1u);
    f.time.advance(seconds(5));
    telemetry_turn(*f.context);
    ASSERT_EQ(f.client->posts.size(), 2u);
    EXPECT_NE(f.client->posts[1].body.find("\"state\":\"closed\""), std::string::npos);
    EXPECT_TRUE(f.state().sessions.empty());
    EXPECT_EQ(id.size(), 32u);
}

TEST(Uploader, SwitchedOffDuringTheRequestRemovesAndSavesNothing) {
    StatsFixture f;
    queue_events(f, 3);
    f.client->during_request = [&] {
        // The hook takes the context's mutex, so the turn has to make its request without holding
        // it.
        std::lock_guard lock(f.context->mutex);
        set_statistics_enabled(f.state(), false);
        finish_disabling_statistics(*f.context);
    };
    f.time.advance(seconds(20));
    telemetry_turn(*f.context);
    EXPECT_TRUE(f.state().events.empty());
    // The turn goes on after the switch-off and must not write the queue file back.
    EXPECT_FALSE(std::filesystem::exists(f.dir / "telemetry-queue.json"));
}

TEST(Uploader, TicksAndHeartbeatsTheLauncherSession) {
    StatsFixture f;
    start_launcher_statistics(*f.context);
    // The attempt due at 20 s fails, which must not stop the session's clock from running.
    f.client->answers = {fail(ErrorKind::network, "hors ligne")};
    for (int i = 0; i < 6; ++i) {
        f.time.advance(seconds(5));
        telemetry_turn(*f.context);
    }
    const auto& launcher = f.state().sessions[0];
    EXPECT_EQ(launcher.open_s, 30u);
    // Six turns leave the seq at 2, so the open time grows without each tick counting as a change
    // to send.
    EXPECT_EQ(launcher.seq, 2u);
}

TEST(Uploader, WorkerEndsWhenStopIsSet) {
    StatsFixture f;
    f.context->loop_wait = std::chrono::milliseconds(1);
    std::thread worker([&] { run_telemetry_worker(*f.context); });
    {
        // Setting the flag under the mutex, before the notification, keeps the worker from missing
        // it between its check and its wait.
        std::lock_guard lock(f.context->mutex);
        f.state().stop = true;
    }
    f.context->wake.notify_all();
    // The real check: a worker that ignored the flag would hang here. Joining also keeps the
    // fixture alive while the thread uses it.
    worker.join();
    SUCCEED();
}

TEST(TelemetryThread, RunsAsKvMesuresAndEndsAtExit) {
    StatsFixture f;
    queue_events(f, 1);
    f.context->loop_wait = std::chrono::milliseconds(1);
    f.state().next_attempt = f.time.mono;  // due at once
    std::promise<std::string> name;
    auto name_future = name.get_future();
    std::atomic<bool> told{false};
    f.client->during_request = [&] {
        // The hook may run for more than one post, and setting a promise twice throws.
        if (told.exchange(true)) return;
        // Linux thread names take at most 16 bytes, the final zero included.
        char buffer[16] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        name.set_value(buffer);
    };
    ASSERT_TRUE(start_telemetry_thread(f.context));
    // The result is kept and asserted only after the thread has ended: an early return here would
    // destroy the promise and flag that the hook still refers to.
    bool posted = name_future.wait_for(seconds(10)) == std::future_status::ready;
    stop_telemetry(*f.context);
    // The detached thread lets go of its reference to the context when it ends.
    for (int i = 0; i < 10000 && f.context.use_count() > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(f.context.use_count(), 1);
    ASSERT_TRUE(posted);
    EXPECT_EQ(name_future.get(), "kv-mesures");
}

// Any one of the four sources is enough: the flag, a file in the folder, or either optional
// string. The last string must be exactly "test", in lower case.
TEST(StatisticsTestMarker, AnySourceMarksTheRun) {
    korvendil::test::TempDir dir{korvendil::test::TempDir::Place::memory};
    EXPECT_FALSE(statistics_test_marker({false, dir.path(), std::nullopt, std::nullopt}));
    EXPECT_TRUE(statistics_test_marker({true, dir.path(), std::nullopt, std::nullopt}));
    EXPECT_TRUE(statistics_test_marker({false, dir.path(), std::string(), std::nullopt}));
    EXPECT_TRUE(statistics_test_marker({false, dir.path(), std::nullopt, std::string("test")}));
    EXPECT_FALSE(statistics_test_marker({false, dir.path(), std::nullopt, std::string("Test")}));
    // A folder of that name does not count, but a symbolic link to a regular file does. The folder
    // is removed first because the link takes its name.
    std::filesystem::create_directory(dir / "analytics-test.flag");
    EXPECT_FALSE(statistics_test_marker({false, dir.path(), std::nullopt, std::nullopt}));
    std::filesystem::remove(dir / "analytics-test.flag");
    korvendil::test::write_file(dir / "cible", "");
    std::filesystem::create_symlink(dir / "cible", dir / "analytics-test.flag");
    EXPECT_TRUE(statistics_test_marker({false, dir.path(), std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace korvendil::telemetry
