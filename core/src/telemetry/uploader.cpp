/*
 * Runs the background thread that accounts for launcher time and sends queued statistics in
 * batches. Each turn first ticks the tracker and issues a heartbeat when due, then attempts an
 * upload if next_attempt has passed. An upload takes the lock to build a batch, releases it for
 * the request, and takes it again to record the outcome, so the state may change in between.
 * Batches therefore remember event ids and session versions instead of positions. Success removes
 * what was delivered, and failure leaves the queue in place and lengthens the wait.
 */
#include "telemetry/uploader.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "log/log.hpp"
#include "telemetry/activity.hpp"
#include "telemetry/queue.hpp"
#include "telemetry/session_ops.hpp"
#include "telemetry/internal/log_target.hpp"

namespace korvendil::telemetry {

namespace {

// The wait after a successful upload: short while events remain to send.
constexpr std::chrono::seconds kWaitWhenDrained{120};
constexpr std::chrono::seconds kWaitWhenMoreQueued{5};
// The wait when nothing could be sent.
constexpr std::chrono::seconds kWaitWhenNothingToSend{120};
// At most this long after a game session closes, the next upload is tried.
constexpr std::chrono::seconds kWaitAfterGameSession{10};


// Keeps the version that was put in the body, since the live record may move on to a higher seq
// while the request runs.
struct BatchSession {
    std::string id;
    std::uint64_t seq;
};

// Owns copies of everything needed after the lock is released: the serialized body to send, and
// the keys that accept_batch matches against the state.
struct Batch {
    std::string body;
    std::unordered_set<std::string> event_ids;
    std::vector<BatchSession> sessions;
};

void account_session_time(TelemetryContext& context) {
    std::unique_lock lock(context.mutex);
    auto& state = context.state;
    if (!state.enabled || !state.tracker) return;
    auto& tracker = *state.tracker;
    tick_session_time(tracker, context.time);
    bool due = heartbeat_due(tracker, context.time);
    // The values are copied so the lock can be dropped: heartbeat_session takes it itself and
    // would block on a lock this thread still held.
    std::string id = tracker.session_id;
    double open = tracker.open_s, suspended = tracker.suspended_s;
    lock.unlock();
    if (due) heartbeat_session(context, id, std::nullopt, open, suspended);
    record_daily_activity(context);
}

// at + 30 days <= now, without wrapping for a far-future `at` read from the queue file.
bool expired_at(std::uint64_t at, std::uint64_t now) {
    // The first test guards the unsigned subtraction, which would wrap if now were smaller than
    // the expiry period.
    return now >= kEventExpirySeconds && at <= now - kEventExpirySeconds;
}

void expire(TelemetryState& state, std::uint64_t now) {
    std::erase_if(state.events, [now](const json::JsonValue& e) {
        const json::JsonValue* at = json::get_json_field(e, "at");
        // An event without an unsigned `at` can't be aged, so it is dropped at once instead of
        // staying in the queue forever.
        return !at || !at->as_uint() || expired_at(*at->as_uint(), now);
    });
    std::erase_if(state.sessions, [now](const SessionRecord& s) {
        // Open or unsent sessions are kept however old they are, so their last version can still
        // be delivered.
        return !s.is_open() && expired_at(s.started_at, now) && s.fully_sent();
    });
}

// Under the lock: the next batch, or none when there is nothing to send.
std::optional<Batch> build_batch(const TelemetryContext& context, const TelemetryState& state) {
    std::size_t n_events = std::min(kBatchEvents, state.events.size());
    json::JsonValue::Array events(state.events.begin(), state.events.begin() + static_cast<std::ptrdiff_t>(n_events));
    json::JsonValue::Array sessions;
    Batch batch;
    // Sessions already delivered at their current version are passed over without using up a place
    // in the batch. The state is read but not changed here, so a failed upload loses nothing.
    for (const auto& s : state.sessions) {
        if (batch.sessions.size() == kBatchSessions) break;
        if (s.fully_sent()) continue;
        batch.sessions.push_back({s.id, s.seq});
        sessions.push_back(session_json(s));
    }
    if (events.empty() && sessions.empty()) return std::nullopt;
    // The ids must be gathered before the array is moved into the body below.
    for (const auto& e : events)
        if (auto id = json::get_json_str(e, "id")) batch.event_ids.emplace(*id);
    auto body = json::make_json_object({
        {"schema", json::json_uint(1)},
        {"launcher_version", json::make_json_string(context.launcher_version)},
        {"channel", json::make_json_string(context.channel)},
        {"test", json::json_bool(context.test)},
        {"events", json::JsonValue{std::move(events)}},
        {"sessions", json::JsonValue{std::move(sessions)}},
    });
    json::serialize_json(body, batch.body, /*pretty=*/false, /*level=*/0);
    return batch;
}

void accept_batch(LockedTelemetry& locked, const Batch& batch) {
    const TelemetryContext& context = locked.context();
    TelemetryState& state = locked.state();
    // Matching by id leaves alone events queued during the request, and copes with old ones that
    // were dropped from the front meanwhile.
    std::erase_if(state.events, [&](const json::JsonValue& e) {
        auto id = json::get_json_str(e, "id");
        return id && batch.event_ids.contains(std::string(*id));
    });
    for (const auto& sent : batch.sessions) {
        auto it = std::find_if(state.sessions.begin(), state.sessions.end(),
                               [&](const SessionRecord& s) { return s.id == sent.id; });
        // If version 3 was sent and a heartbeat has since made it 4, sent_seq becomes 3 and the
        // record still counts as unsent.
        if (it != state.sessions.end()) it->sent_seq = std::max(it->sent_seq, sent.seq);
    }
    // Runs after sent_seq is updated, so a closed session leaves the queue as soon as its final
    // version is accepted. Open ones stay for later heartbeats.
    std::erase_if(state.sessions, [](const SessionRecord& s) { return !s.is_open() && s.fully_sent(); });
    state.failures = 0;
    // Only remaining events shorten the wait to 5 s; sessions left over from a full batch wait the
    // 120 s.
    state.next_attempt = context.time.mono() + (state.events.empty() ? kWaitWhenDrained : kWaitWhenMoreQueued);
    save_event_queue(locked);
}

void attempt_upload(TelemetryContext& context) {
    {
        std::lock_guard lock(context.mutex);
        if (!context.state.enabled || context.time.mono() < context.state.next_attempt) return;
    }
    std::uint64_t now = context.now();
    std::optional<Batch> batch;
    {
        LockedTelemetry locked(context);
        auto& state = locked.state();
        // Checked again because statistics may have been disabled since the first lock was
        // released.
        if (!state.enabled) return;
        expire(state, now);
        batch = build_batch(context, state);
        if (!batch) {
            state.next_attempt = context.time.mono() + kWaitWhenNothingToSend;
            return;
        }
    }
    // The request runs without the lock, so recording events and heartbeats don't wait on the
    // network.
    auto status = context.client->post_json(context.upload_url, batch->body);

    LockedTelemetry locked(context);
    auto& state = locked.state();
    bool success = false;
    if (status) {
        if (*status >= 200 && *status <= 299) {
            // These answers reject the content itself, and sending the same batch again would hold
            // up everything behind it. Treating it as accepted removes its events and marks its
            // session versions as sent.
            success = true;
        } else if (*status == 400 || *status == 413 || *status == 422) {
            log::warning(kLogTarget, "statistiques : lot refusé par le serveur ({}), écarté", *status);
            success = true;
        } else {
            log::info(kLogTarget, "statistiques : envoi différé (réponse {})", *status);
        }
    }
    if (success) {
        accept_batch(locked, *batch);
    } else {
        // The delay is taken before the count goes up, so the first failure waits 60 s and the
        // second 120 s. No response at all takes this path too.
        auto delay = upload_backoff(state.failures);
        state.failures += 1;
        state.next_attempt = context.time.mono() + delay;
    }
}

}  // namespace

// The index is capped at the last entry: 0 earlier failures give 60 s, 3 give 600 s, and 4 or more
// give 1800 s.
std::chrono::seconds upload_backoff(std::uint64_t failures_before) {
    static constexpr int kDelays[] = {60, 120, 300, 600, 1800};
    return std::chrono::seconds(kDelays[std::min<std::uint64_t>(failures_before, 4)]);
}

void telemetry_turn(TelemetryContext& context) {
    account_session_time(context);
    attempt_upload(context);
}

void run_telemetry_worker(TelemetryContext& context) {
    for (;;) {
        {
            std::unique_lock lock(context.mutex);
            // Tested before the wait as well, since stop may have been set during the last turn,
            // when no one was waiting for the notification.
            if (context.state.stop) return;
            // No predicate is needed: an early or spurious wake-up merely runs a turn sooner,
            // where ticks measure real elapsed time and next_attempt still holds back uploads.
            context.wake.wait_for(lock, context.loop_wait);
            if (context.state.stop) return;
        }
        telemetry_turn(context);
    }
}

void telemetry_thread_main(std::shared_ptr<TelemetryContext> context) {
    // Linux limits a thread name to 15 characters and refuses a longer one, so a new name must
    // stay within that.
    pthread_setname_np(pthread_self(), "kv-mesures");
    run_telemetry_worker(*context);
}

// The thread is detached and can't be joined; its own shared_ptr keeps the context alive until the
// worker returns. False means the system could not create the thread.
bool start_telemetry_thread(std::shared_ptr<TelemetryContext> context) {
    try {
        std::thread worker(telemetry_thread_main, std::move(context));
        worker.detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void bring_upload_forward(LockedTelemetry& locked) {
    const TelemetryContext& context = locked.context();
    TelemetryState& state = locked.state();
    // After a failure the backoff stands, so closing games doesn't hammer a service in trouble.
    if (state.failures != 0) return;
    // The attempt can only move earlier: one due in 90 s moves to 10 s, one due in 4 s stays. The
    // thread is not woken here.
    state.next_attempt = std::min(state.next_attempt, context.time.mono() + kWaitAfterGameSession);
}

void wake_telemetry_thread(TelemetryContext& context) { context.wake.notify_all(); }

// One source is enough to mark the data as test data. The error_code overload makes a file that
// can't be examined count as absent instead of throwing.
bool statistics_test_marker(const TestMarkerSources& sources) {
    if (sources.build_flag) return true;
    std::error_code ec;
    if (!sources.config_dir.empty() && std::filesystem::is_regular_file(sources.config_dir / "analytics-test.flag", ec))
        return true;
    if (sources.analytics_test_env) return true;
    return sources.catalog_audience_env && *sources.catalog_audience_env == "test";
}

TestMarkerSources test_marker_sources_from_environment(bool build_flag, std::filesystem::path config_dir) {
    TestMarkerSources s;
    s.build_flag = build_flag;
    s.config_dir = std::move(config_dir);
    // getenv gives null for an unset variable, in which case the field keeps its default.
    if (const char* v = std::getenv("KORVENDIL_ANALYTICS_TEST")) s.analytics_test_env = v;
    if (const char* v = std::getenv("KORVENDIL_CATALOG_AUDIENCE")) s.catalog_audience_env = v;
    return s;
}

}  // namespace korvendil::telemetry
