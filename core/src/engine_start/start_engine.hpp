// Engine start-up: from the shell's configuration, transport and event sink
// to a running `Engine`. It loads every state file, repairs what an
// interrupted run left behind, loads the last valid server documents from
// the cache and starts the engine threads. It never fails: every fault on
// the way is logged, ignored or replaced by defaults.
//
// This module sits above the engine and the online services, whose thread
// bodies and cached documents start-up needs.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/install/recovery.hpp"
#include "net/event_sink.hpp"
#include "net/http_client.hpp"

namespace korvendil::engine_start {

// Reads one variable of the environment as it was when the process started;
// none when it is not set.
using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;

// What start-up reads from outside beyond its three arguments; tests hand in
// their own.
struct StartOptions {
    engine::EngineTime time = engine::EngineTime::system();
    EnvironmentReader environment;  // empty: the process environment
    std::vector<std::filesystem::path> os_release_files;  // empty: the system's
    // Tests that look at the state start-up leaves set this to false: the
    // engine then runs no thread at all, "kv-mesures" included.
    bool start_threads = true;
    // How "kv-mesures" is started when threads are: empty, by
    // `start_telemetry_thread`; tests hand in their own to see when.
    std::function<bool(std::shared_ptr<telemetry::TelemetryContext>)> start_statistics_thread;
};

// The whole start-up, in order: folders; settings, library and its root;
// the bundle folder (store edition) or the store-package purge and the
// tasks; the online-service state; the statistics test marker, context and
// start; journal recovery; the sweeps of staging, trash, stale downloads and
// leftover temporaries; the task re-queue, with the paused tasks' done bytes
// taken from their partial downloads; then "kv-mesures", so that no thread
// writes a temporary the sweep could take; the cached catalogue, news and
// community documents; the broken installs; then "kv-travail",
// "kv-catalogue", "kv-jeux" and "kv-presence".
std::shared_ptr<engine::Engine> start_engine(engine::EngineConfig config, std::shared_ptr<net::HttpClient> client,
                                             net::EventSink events, StartOptions options = {});

}  // namespace korvendil::engine_start
