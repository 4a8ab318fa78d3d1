// The usage-statistics context shared by the engine, the statistics thread
// "kv-mesures" and the shell's exit handler. `mutex` is the statistics lock: it
// guards `state` (functions working under it take a LockedTelemetry), and
// `wake` is used with it. The engine lock may be held while the statistics lock
// is taken, never the reverse.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "clock/clock.hpp"
#include "json/json.hpp"
#include "net/http_client.hpp"
#include "sysinfo/os_info.hpp"
#include "telemetry/counters.hpp"
#include "telemetry/session.hpp"

namespace korvendil::telemetry {

struct TelemetryState {
    UsageCounters counters;
    std::vector<json::JsonValue> events;     // pending events, oldest first, at most 500
    std::vector<SessionRecord> sessions;     // pending and running sessions, oldest first
    std::optional<LauncherTracker> tracker;  // this run's launcher session
    MonoTime next_attempt{};                 // earliest time of the next upload attempt
    std::uint64_t games_installed = 0;
    std::uint64_t failures = 0;              // consecutive failed upload attempts
    bool enabled = true;                     // the setting usage_stats
    bool stop = false;                       // set once at exit
};

struct TelemetryContext {
    std::filesystem::path config_dir;
    std::string upload_url;  // base address + "/api/v1/telemetry"
    std::string launcher_version;
    std::optional<sysinfo::OsInfo> os_info;
    std::string channel;  // "linux-appimage", "linux-deb" or "linux"
    bool test = false;
    std::shared_ptr<net::HttpClient> client;
    std::shared_ptr<clock::Clock> clock;  // statistics read its third operation
    TelemetryTime time = TelemetryTime::system();
    std::chrono::milliseconds loop_wait{5000};  // the statistics thread's wait per turn

    std::mutex mutex;
    TelemetryState state;
    std::condition_variable wake;

    // Unix seconds as the statistics read them.
    std::uint64_t now() const { return clock->unix_now(); }
};

// The statistics state with the statistics lock held while the view lives.
// Functions that work on the state under the lock take one, so that holding
// the lock shows in their signature instead of a comment.
class LockedTelemetry {
public:
    explicit LockedTelemetry(TelemetryContext& context) : context_(context), lock_(context.mutex) {}
    LockedTelemetry(const LockedTelemetry&) = delete;
    LockedTelemetry& operator=(const LockedTelemetry&) = delete;

    TelemetryContext& context() const { return context_; }
    TelemetryState& state() const { return context_.state; }

private:
    TelemetryContext& context_;
    std::lock_guard<std::mutex> lock_;
};

// What start-up hands over to build the context.
struct TelemetryConfig {
    std::filesystem::path config_dir;
    std::string service_base;  // the upload address is this + "/api/v1/telemetry"
    std::string launcher_version;
    std::optional<sysinfo::OsInfo> os_info;
    std::string channel;
    bool test = false;
    std::shared_ptr<net::HttpClient> client;
    std::shared_ptr<clock::Clock> clock;
    TelemetryTime time = TelemetryTime::system();
};

// The context with `enabled` from the setting, the loaded counters and queue,
// no tracker, no failures, and the first upload attempt 20 s from now.
std::shared_ptr<TelemetryContext> make_telemetry_context(TelemetryConfig config, bool enabled,
                                                          UsageCounters counters,
                                                          std::vector<json::JsonValue> events,
                                                          std::vector<SessionRecord> sessions);

}  // namespace korvendil::telemetry
