// The statistics thread "kv-mesures": session time accounting, daily activity,
// and delivery of the pending queue in batches with back-off.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "telemetry/context.hpp"

namespace korvendil::telemetry {

inline constexpr std::uint64_t kEventExpirySeconds = 2592000;  // 30 days
inline constexpr std::size_t kBatchEvents = 100;
inline constexpr std::size_t kBatchSessions = 20;

// The delay after the n-th consecutive failure (0-based): 60, 120, 300, 600,
// then 1800 s.
std::chrono::seconds upload_backoff(std::uint64_t failures_before);

// One turn of the worker after its wait: ticks and heartbeats the launcher
// session, records the daily activity, and when an attempt is due sends one batch.
void telemetry_turn(TelemetryContext& context);

// The worker loop: waits up to `loop_wait` on `wake`, then runs a turn, until
// `stop` is set.
void run_telemetry_worker(TelemetryContext& context);

// The body of the thread "kv-mesures": names the thread, runs the worker, and
// ends with it. It keeps its own reference to the context; nobody joins it.
void telemetry_thread_main(std::shared_ptr<TelemetryContext> context);

// Starts the detached thread "kv-mesures" on `telemetry_thread_main`; false
// when the thread cannot be started.
bool start_telemetry_thread(std::shared_ptr<TelemetryContext> context);

// When a game session has just been closed: while no upload has failed since
// the last success, the next attempt comes at the latest 10 s from now. The
// caller then releases the lock and wakes the thread.
void bring_upload_forward(LockedTelemetry& locked);

// Wakes the statistics thread waiting on `wake`. Called without the statistics lock.
void wake_telemetry_thread(TelemetryContext& context);

// Where start-up looks for the statistics test marker.
struct TestMarkerSources {
    bool build_flag = false;
    std::filesystem::path config_dir;
    std::optional<std::string> analytics_test_env;  // KORVENDIL_ANALYTICS_TEST, when set
    std::optional<std::string> catalog_audience_env;  // KORVENDIL_CATALOG_AUDIENCE, when set
};

// True when the build flag is set, "analytics-test.flag" in the config folder is
// a regular file, KORVENDIL_ANALYTICS_TEST is set (even empty) or
// KORVENDIL_CATALOG_AUDIENCE is exactly "test".
bool statistics_test_marker(const TestMarkerSources& sources);

// The sources from the process environment.
TestMarkerSources test_marker_sources_from_environment(bool build_flag, std::filesystem::path config_dir);

}  // namespace korvendil::telemetry
