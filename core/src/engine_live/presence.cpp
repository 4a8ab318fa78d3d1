/*
 * Keeps the service informed that the launcher is open and keeps the shown counters current.
 * `presence_loop` reads the switches, runs `send_presence` for one pass, then waits for the delay
 * that pass chose. A pass copies what it needs under the engine lock, makes its request without
 * it, and hands the result to `store_presence`, which raises an event only on a change. The key
 * and the held value live in the engine state; the loop itself remembers only whether a closing
 * message is owed, which `close_presence` sends.
 */
#include "engine_live/presence.hpp"

#include <algorithm>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <vector>

#include "community/log_targets.hpp"
#include "engine_live/presence_reply.hpp"
#include "errors/core_error.hpp"
#include "fsutil/atomic_write.hpp"
#include "log/log.hpp"

namespace korvendil::engine_live {

namespace {

using community::kLiveLogTarget;

// Retry delay when no heartbeat could be sent for want of a key.
constexpr std::uint64_t kRetryWithoutKey = 60;
// Longest wait after an answer that does not count the launcher present.
constexpr std::uint64_t kAbsentMinimumDelay = 120;
// Shortest wait between anonymous passes.
constexpr std::uint64_t kAnonymousMinimumDelay = 60;

std::string presence_address(const engine::Engine& engine) { return engine.config.base_url + "/api/v1/presence"; }

// The presence key, made and stored under the lock when there is none and
// saved once the lock is released. None when the random source failed.
std::optional<store::InstallationKey> heartbeat_key(engine::Engine& engine, const PresenceOptions& options) {
    std::optional<store::InstallationKey> key;
    bool created = false;
    {
        auto state = engine.lock();
        // The check and the creation share one hold of the lock, so two callers cannot each make a
        // key.
        if (!state->presence_key) {
            auto made = community::generate_installation_key(options.entropy);
            if (made) {
                state->presence_key = std::move(*made);
                created = true;
                log::info(kLiveLogTarget, "présence : clé d'installation créée");
            } else {
                log::warning(kLiveLogTarget, "présence : clé d'installation non créée : {}",
                             errors::format_core_error(made.error()));
            }
        }
        // Copied while the lock is held, because the request uses the key after the lock is
        // released.
        key = state->presence_key;
    }
    // The file is written outside the lock. If saving fails, the heartbeat still goes out with the
    // key in memory.
    if (created) save_presence_key(engine.config.config_dir, key);
    return key;
}

std::expected<engine::PresenceValue, RetryDelay> heartbeat(engine::Engine& engine, const PresenceOptions& options,
                                                           const std::optional<std::string>& playing) {
    auto key = heartbeat_key(engine, options);
    if (!key) return std::unexpected(kRetryWithoutKey);
    std::string body = presence_request_body(
        {playing, presence_device(options.environment), engine.config.launcher_version, engine.test_mode});
    std::vector<net::HttpHeader> headers{{"X-Korvendil-Presence", *key}};
    return parse_presence_reply(
        engine.client->post_with_headers(presence_address(engine), headers, body, kPresenceReplyLimit));
}

}  // namespace

// The temporary returned by `lock()` lives until the end of the full expression, so the copy is
// complete before the lock is released.
engine::PresenceValue presence_value(engine::Engine& engine) { return engine.lock()->presence; }

void store_presence(engine::Engine& engine, engine::PresenceValue value) {
    // Built before `value` is moved from, and used twice: for the comparison and as the content of
    // the event.
    json::JsonValue shown = engine::presence_value_json(value);
    {
        auto state = engine.lock();
        // Values are compared in their JSON form, so a difference that does not appear there is
        // neither stored nor announced.
        if (json::json_values_equal(engine::presence_value_json(state->presence), shown)) return;
        state->presence = std::move(value);
    }
    engine.emit(net::kEventPresenceUpdated, std::move(shown));
}

void save_presence_key(const std::filesystem::path& config_dir, const std::optional<store::InstallationKey>& key) {
    json::JsonValue document =
        json::make_json_object({{"key", key ? json::make_json_string(*key) : json::json_null()}});
    auto written = fsutil::write_json_atomic(config_dir / "presence.json", document);
    if (!written) {
        log::warning(kLiveLogTarget, "clé de présence non enregistrée : {}", errors::format_core_error(written.error()));
    }
}

PresencePass send_presence(engine::Engine& engine, const PresenceOptions& options) {
    std::optional<std::string> playing;
    bool statistics = false;
    {
        // The game and the setting are copied under one hold of the lock, so they belong to the
        // same moment; the request then runs without it.
        auto state = engine.lock();
        if (!state->running.empty()) playing = state->running.begin()->first;  // smallest id in byte order
        statistics = state->settings.usage_stats;
    }

    PresencePass pass;
    std::expected<engine::PresenceValue, RetryDelay> reading;
    if (statistics) {
        reading = heartbeat(engine, options, playing);
        if (reading) {
            pass.present = reading->presence;
            // When the service does not count the launcher present, 120 seconds is the least wait:
            // an interval of 30 becomes 120, and 300 stays 300. When present, the interval is used
            // as it came.
            pass.delay_seconds = pass.present ? reading->interval : std::max(reading->interval, kAbsentMinimumDelay);
        }
    } else {
        reading = parse_presence_reply(engine.client->get(presence_address(engine), std::nullopt, kPresenceReplyLimit));
        // The same kind of lower bound for anonymous reads: 20 becomes 60. `present` keeps its
        // default of false, as no heartbeat was sent.
        if (reading) pass.delay_seconds = std::max(reading->interval, kAnonymousMinimumDelay);
    }
    if (!reading) {
        // Covers both branches: no key, a failed request or an unusable answer all arrive here as
        // a retry delay, 60 seconds in the case of the missing key.
        pass.delay_seconds = reading.error();
        pass.present = false;
    }
    // Must come last, since it moves the value out of `reading`. A failure replaces the earlier
    // counters instead of leaving old ones on show.
    store_presence(engine, reading ? std::move(*reading) : engine::unavailable_presence());
    return pass;
}

bool close_presence(engine::Engine& engine, bool forget) {
    std::optional<store::InstallationKey> key = engine.lock()->presence_key;
    bool confirmed = false;
    // Without a key there is nothing to close: no request is sent and the result is false.
    if (key) {
        std::vector<net::HttpHeader> headers{{"X-Korvendil-Presence", *key}};
        auto reply = engine.client->post_with_headers(presence_address(engine), headers,
                                                      presence_closing_body(engine.test_mode), kPresenceReplyLimit);
        if (reply) {
            // Any reply counts as an answer; its status is logged but not checked.
            confirmed = true;
            log::info(kLiveLogTarget, "présence : fermeture signalée ({})", reply->status);
        } else {
            log::info(kLiveLogTarget, "présence : fermeture non signalée ({})", errors::format_core_error(reply.error()));
        }
    }
    // The key is dropped even when the closing message failed. Memory is cleared under the lock
    // and the file rewritten after it, and only if there was a key, so a repeated call writes
    // nothing.
    if (forget) {
        bool had_key = false;
        {
            auto state = engine.lock();
            had_key = state->presence_key.has_value();
            state->presence_key.reset();
        }
        if (had_key) {
            save_presence_key(engine.config.config_dir, std::nullopt);
            log::info(kLiveLogTarget, "présence : clé oubliée (statistiques d'utilisation désactivées)");
        }
    }
    return confirmed;
}

void presence_loop(engine::Engine& engine, const PresenceOptions& options) {
    bool statistics = false;
    bool has_key = false;
    // Refreshes both local switches as a side effect and returns the shutdown flag, so each test
    // of the loop condition also brings the settings up to date.
    auto read_switches = [&] {
        auto state = engine.lock();
        statistics = state->settings.usage_stats;
        has_key = state->presence_key.has_value();
        return state->shutdown;
    };
    read_switches();
    // Handles a key still held although statistics are off. Done before the loop, it also happens
    // when shutdown is already set and no pass will run.
    if (!statistics && has_key) close_presence(engine, true);

    bool active = false;  // the service may count this launcher present: a closing message is owed
    while (!read_switches()) {
        PresencePass pass;
        if (statistics) {
            pass = send_presence(engine, options);
            // Once set, this stays set through later failed passes: after one accepted heartbeat
            // and one network failure, the closing message is still owed.
            active = active || pass.present;
        } else {
            // Statistics were switched off or a key remains: the service is told and the key
            // dropped before the next pass. The next reading of the switches then finds no key, so
            // this is not repeated each turn.
            if (active || has_key) close_presence(engine, true);
            active = false;
            pass = send_presence(engine, options);
        }
        // Whatever ends the wait, the loop condition reads the switches again. A shutdown set
        // during a pass is therefore noticed only after this call returns.
        engine.presence_wake.wait(*engine.time.waiter, std::chrono::seconds(pass.delay_seconds));
    }
    // Shutdown keeps the key, in memory and in presence.json, unlike switching statistics off. The
    // closing message comes before the closed flag, so the flag means that the loop has finished
    // its requests.
    if (active) close_presence(engine, false);
    engine.presence_wake.set_closed();
}

void presence_thread_main(std::shared_ptr<engine::Engine> engine) {
    // Linux allows 15 characters for a thread name; this one has 11.
    pthread_setname_np(pthread_self(), "kv-presence");
    presence_loop(*engine);
}

bool start_presence_thread(std::shared_ptr<engine::Engine> engine) {
    try {
        std::thread worker(presence_thread_main, std::move(engine));
        // A `std::thread` destroyed while still joinable ends the process, so it must be detached
        // here. From then on the thread's own `shared_ptr` keeps the engine alive for the loop.
        worker.detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace korvendil::engine_live
