// The engine: the core's one context object, shared by reference count
// between the shell, the commands and the engine threads.
//
// The engine folder is this model at its bottom, and sub-modules above it,
// each of which uses the model and no other sub-module it does not declare:
//   engine/catalog/  the catalogue pass and its thread, applying a document,
//                    automatic updates, the bundle, trailers, diagnostics
//   engine/install/  the task queue, the job worker and its pipeline,
//                    recovery, sweeps, the install record
//   engine/play/     launch, the desktop opener, the play-session tracker
//   engine/library/  folder rules, the library move, settings changes,
//                    storage, verify, uninstall (uses engine/install)
//   engine/news/     the news pass, feed and view
// Nothing in the model includes a sub-module; a call upward goes through a
// table of functions filled at start-up (as `CatalogSyncParts` hands the news
// and community passes to the catalogue thread).
//
// Where things are in the model:
//   engine/engine.hpp          `Engine`, `EngineServices`, `make_engine`,
//                              `check_game_id`, `request_catalog_sync`,
//                              `wake_presence`, `wake_worker`
//   engine/engine_config.hpp   `EngineConfig`, `AssetUrlMaker`, `kvasset_url`
//   engine/engine_state.hpp    `EngineState`, `LockedState` (the engine lock
//                              held), `LockedStatistics` (then the statistics
//                              lock), `find_task`,
//                              `check_no_library_change`
//   engine/time.hpp            `EngineTime`: wall clock, monotonic clock and
//                              the `Waiter` seam for sleeps and time-outs
//   engine/wake_signal.hpp     `WakeSignal`
//   engine/task_progress.hpp   `TaskControl`, `TaskProgress`, `DownloadStats`,
//                              `InstallStage`, `RunningGame`, `ChildHandle`
//   engine/tasks.hpp           `TaskRecord`, tasks.json (`save_tasks`,
//                              `read_tasks_file`), `new_task`,
//                              `remove_partial_download`,
//                              `game_folder_in_roots`, `uninstall_error`
//   engine/catalog.hpp         `Catalog`, `CatalogRelease`, `parse_catalog`,
//                              `url_under_origin`, `check_slug`, …
//   engine/game_view.hpp       `GameView`, `GameState`, `build_game_view`, `task_json`,
//                              `set_task_phase`, `set_task_stage`,
//                              `update_task_progress`, `task_event_props`
//   engine/online_records.hpp  `NewsFeed`, `CommunityDocument`,
//                              `PresenceValue`, `unavailable_presence`,
//                              `CreatorProfile`, `CreatorCacheEntry`
//   engine/bundle_state.hpp    `BundleState` (store edition)
//   engine/process_spawn.hpp   `ChildCommand`, `ProcessStarter`, `spawn_process`,
//                              `Environment` (`snapshot_environment`)
//   engine/layout.hpp          where the games' files lie: `library_root`,
//                              `games_dir`, `staging_dir`, journals, records
//   engine/startup_state.hpp   the first steps of start-up: the folders, the
//                              state files read back
//   The event sink is `net::EventSink` (net/event_sink.hpp).
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "engine/bundle_state.hpp"
#include "engine/engine_config.hpp"
#include "engine/engine_state.hpp"
#include "engine/process_spawn.hpp"
#include "engine/time.hpp"
#include "engine/wake_signal.hpp"
#include "errors/result.hpp"
#include "json/json.hpp"
#include "net/event_sink.hpp"
#include "net/http_client.hpp"

namespace korvendil::telemetry {
struct TelemetryContext;
}

namespace korvendil::engine {

// What the engine calls outside itself; tests hand in their own.
struct EngineServices {
    std::shared_ptr<net::HttpClient> client;
    net::EventSink events;  // may be empty: events are then dropped
    EngineTime time = EngineTime::system();
    // The usage-statistics context; `make_engine` builds one when none is given.
    std::shared_ptr<telemetry::TelemetryContext> telemetry;
    // How games are started, and the launcher's environment they inherit.
    ProcessStarter start_process = spawn_process;
    Environment environment = snapshot_environment();
};

class Engine {
public:
    // An engine over the given state, with no thread started. `start_engine`
    // builds its engine through this; tests use it directly.
    Engine(EngineConfig config, EngineState state, EngineServices services, bool test_mode,
           std::optional<BundleState> bundle = std::nullopt);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Takes the engine lock. Never hold it across a request, a download, an
    // extraction, a large digest or a wait on a child.
    LockedState lock();

    // Sends an event to the shell. Call it after releasing the engine lock.
    void emit(unsigned event, json::JsonValue payload) const;

    const EngineConfig config;
    const std::optional<BundleState> bundle;
    const std::shared_ptr<net::HttpClient> client;
    const std::shared_ptr<telemetry::TelemetryContext> telemetry;
    const net::EventSink events;
    const EngineTime time;
    const ProcessStarter start_process;
    const Environment environment;  // the launcher's, taken when the engine was built
    WakeSignal catalog_wake;
    WakeSignal presence_wake;            // "wake" and "closed"
    std::condition_variable worker_cv;   // used with the engine lock
    // One pass at a time per document kind, so that the cached copy is always
    // one whole accepted document. Taken before the engine lock, never under it.
    std::mutex news_pass;
    std::mutex community_pass;
    // Held while the reviews-page cache file is loaded, changed and written,
    // so that two fetches never lose each other's page, and while the cache
    // clearing deletes it, so that no fetch writes it back. Never under the
    // engine lock.
    std::mutex reviews_cache;
    const bool test_mode;                // usage statistics and online requests marked as test

private:
    std::mutex state_mutex_;
    EngineState state_;
};

// A shared engine built as `Engine`'s constructor does; when `services` holds
// no statistics context, one is made from the configuration (statistics on as
// the settings say, nothing queued). Starts no thread.
std::shared_ptr<Engine> make_engine(EngineConfig config, EngineState state, EngineServices services,
                                    bool test_mode = false);

// Nothing, or invalid_path "identifiant de jeu invalide" for a game id that
// breaks the identifier rule.
Result<void> check_game_id(std::string_view game_id);

// Wakes the catalogue thread for a sync at once; returns without waiting.
// Called without the engine lock.
void request_catalog_sync(Engine& engine);

// Wakes the presence thread for a report at once. Called without the engine lock.
void wake_presence(Engine& engine);

// Wakes the job worker after a task was queued or resumed, or a game exited.
void wake_worker(Engine& engine);

}  // namespace korvendil::engine
