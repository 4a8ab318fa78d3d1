/*
 * Brings an engine from its configuration to a running state in one fixed sequence. State files
 * are first loaded into a plain `EngineState`, which then moves into the shared `Engine`; from
 * there on, code reaches it through the engine's lock. Interrupted work is repaired before any
 * thread starts, because the repair works on a copy of the library and writes it back whole.
 * Cached documents are applied next, and the engine threads come last, so they find the state
 * complete. Results of most steps are dropped, and start-up goes on without them.
 */
#include "engine_start/start_engine.hpp"

#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/catalog/bundle.hpp"
#include "engine/catalog/catalog_cache.hpp"
#include "engine/catalog/catalog_apply.hpp"
#include "engine/catalog/catalog_sync.hpp"
#include "engine/catalog/catalog_sync_loop.hpp"
#include "engine/install/recovery.hpp"
#include "engine/install/sweeps.hpp"
#include "engine/install/worker.hpp"
#include "engine/layout.hpp"
#include "engine/library/move_recovery.hpp"
#include "engine/library/verify.hpp"
#include "engine/news/cached_document.hpp"
#include "engine/news/news_sync.hpp"
#include "engine/play/sessions.hpp"
#include "engine/startup_state.hpp"
#include "engine/tasks.hpp"
#include "engine_community/community_sync.hpp"
#include "engine_live/presence.hpp"
#include "engine_live/presence_body.hpp"
#include "store/library.hpp"
#include "store/load_rule.hpp"
#include "store/state_file.hpp"
#include "sysinfo/os_info.hpp"
#include "telemetry/activity.hpp"
#include "telemetry/context.hpp"
#include "telemetry/counters.hpp"
#include "telemetry/queue.hpp"
#include "telemetry/uploader.hpp"

namespace korvendil::engine_start {

namespace fs = std::filesystem;
using engine::Engine;
using engine::EngineConfig;
using engine::EngineState;

namespace {

bool statistics_are_test(const EngineConfig& config, const EnvironmentReader& environment) {
    return telemetry::statistics_test_marker({
        .build_flag = config.test_build,
        .config_dir = config.config_dir,
        .analytics_test_env = environment("KORVENDIL_ANALYTICS_TEST"),
        .catalog_audience_env = environment("KORVENDIL_CATALOG_AUDIENCE"),
    });
}

// Usage counters and queued events are loaded before the context is built, since it takes
// ownership of both. The `usage_stats` setting is passed to the queue loader and to the context
// alike, so both work from the same choice.
std::shared_ptr<telemetry::TelemetryContext> make_statistics(const EngineConfig& config,
                                                             std::shared_ptr<net::HttpClient> client,
                                                             const StartOptions& options, const EngineState& state,
                                                             bool test_mode) {
    const auto& clock = *options.time.wall;
    auto counters = store::load_state_file(config.config_dir / "telemetry.json", telemetry::read_telemetry_state_file,
                                           telemetry::UsageCounters{}, clock);
    auto queue = telemetry::load_event_queue(config.config_dir, state.settings.usage_stats);
    telemetry::TelemetryConfig statistics{
        .config_dir = config.config_dir,
        .service_base = config.base_url,
        .launcher_version = config.launcher_version,
        .os_info = options.os_release_files.empty() ? sysinfo::read_os_info()
                                                    : sysinfo::read_os_info_from(options.os_release_files),
        .channel = config.updater_target,
        .test = test_mode,
        .client = std::move(client),
        .clock = options.time.wall,
        .time = telemetry::TelemetryTime{options.time.mono, [wall = options.time.wall] { return wall->unix_now(); }},
    };
    auto context = telemetry::make_telemetry_context(std::move(statistics), state.settings.usage_stats,
                                                     std::move(counters), std::move(queue.events),
                                                     std::move(queue.sessions));
    // With statistics switched off, the queue stored in the configuration folder is deleted at
    // each start.
    if (!state.settings.usage_stats) telemetry::delete_event_queue(config.config_dir);
    telemetry::set_games_installed(*context, state.library.games.size());
    return context;
}

// Leftover temporaries of atomic writes cut short, in every folder the
// launcher writes state and cache files to.
void sweep_own_temporaries(const EngineConfig& config) {
    for (const fs::path& folder :
         {config.config_dir, store::installs_dir(config.config_dir), engine::journal_dir(config.config_dir),
          config.cache_dir, config.cache_dir / "images", config.cache_dir / "installed-meta"}) {
        engine::sweep_atomic_temporaries(folder);
    }
}

// Journals first (library moves, which may change where a game lies, then
// installs), then the sweeps, which must not take a trash folder or a copy
// that a kept journal still needs; then the task re-queue, with the paused
// tasks' kept download bytes, saved. No other user of the engine runs yet, so
// the library is worked on outside the lock.
engine::JournalRecovery recover_interrupted_work(Engine& engine) {
    // The repair works on this copy, and the assignment further down replaces the engine's library
    // with it. A change made to the engine's library in between would be lost, so this must run
    // before the threads start.
    store::LibraryFile library;
    {
        auto state = engine.lock();
        library = state->library;
    }
    const auto moves = engine::recover_move_journals(engine.config.config_dir, library);
    auto recovery = engine::recover_journals(engine.config.config_dir, library, engine.telemetry.get());
    sweep_own_temporaries(engine.config);
    // Both journal passes contribute folders to spare: trash from the installs and copies from the
    // library moves. The list must be complete before the first root is swept.
    std::vector<fs::path> keep = recovery.kept_trash;
    keep.insert(keep.end(), moves.kept_copies.begin(), moves.kept_copies.end());
    const auto now = engine.time.unix_now();
    auto state = engine.lock();
    // The repaired library goes back first, so the sweeps below go through its roots rather than
    // those loaded from disk. They also get the task list before the re-queue works on it.
    state->library = std::move(library);
    for (const auto& root : state->library.roots) {
        engine::sweep_library_root(root, state->tasks, now, keep);
    }
    engine::requeue_interrupted_tasks(state->tasks);
    engine::restore_paused_download_bytes(engine::library_root(state->settings, engine.config.data_dir), state->tasks);
    // A start that changed no task leaves the file and its copy as they are
    // rather than flushing both to disk again.
    if (!engine::tasks_file_holds(engine.config.config_dir, state->tasks)) {
        engine::save_tasks(engine.config.config_dir, state->tasks);
    }
    return recovery;
}

// The cached catalogue, else the bundle's; none when neither is accepted.
void load_cached_catalog(Engine& engine) {
    auto cached = engine::read_catalog_cache(engine.config.cache_dir);
    // The cached body is tried first, together with its etag. If it is missing or refused, the
    // bundle's text is applied without an etag, and its result is ignored: the engine may then
    // start with no catalogue.
    if (cached && engine::apply_catalog(engine, cached->body, std::move(cached->etag), engine::kCatalogFromCache)) {
        return;
    }
    if (engine.bundle && engine.bundle->catalog_text) {
        (void)engine::apply_catalog(engine, *engine.bundle->catalog_text, std::nullopt, engine::kCatalogFromBundle);
    }
}

void mark_broken(Engine& engine, const std::set<std::string>& games) {
    if (games.empty()) return;
    auto state = engine.lock();
    state->broken.insert(games.begin(), games.end());
}

bool start_job_worker(std::shared_ptr<Engine> engine) {
    try {
        // The detached thread receives the shared pointer itself, so the engine stays alive for as
        // long as the worker runs, even after the caller lets go of it. The constructor throws
        // `system_error` when no thread can be created, which becomes false here.
        std::thread(engine::job_worker_thread, std::move(engine)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// Each start is independent: a thread that cannot be started does not stop the following ones from
// being tried.
void start_engine_threads(const std::shared_ptr<Engine>& engine, const EnvironmentReader& environment) {
    (void)start_job_worker(engine);
    // The two variables are read here, on the starting thread, and handed over as values. The sync
    // functions are passed in as well, so the catalogue thread gets its news and community steps
    // from this layer.
    engine::CatalogSyncParts catalog{
        .environment = {environment("KORVENDIL_CATALOG_AUDIENCE"), environment("KORVENDIL_TEST_ACCESS")},
        .sync_news = engine::news::sync_news,
        .sync_community = engine_community::sync_community,
    };
    (void)engine::start_catalog_thread(engine, std::move(catalog));
    (void)engine::start_session_thread(engine);
    (void)engine_live::start_presence_thread(engine);
}

}  // namespace

std::shared_ptr<Engine> start_engine(EngineConfig config, std::shared_ptr<net::HttpClient> client,
                                     net::EventSink events, StartOptions options) {
    // An empty function in the options selects the real process environment.
    const EnvironmentReader environment =
        options.environment ? options.environment : EnvironmentReader(engine_live::read_process_environment);
    const auto& clock = *options.time.wall;

    engine::create_engine_folders(config);
    EngineState state;
    engine::load_settings_and_library(config, clock, state);
    std::optional<engine::BundleState> bundle;
    // With a bundle folder, its games are registered in the library and no task file is loaded, so
    // `state.tasks` stays as constructed. Without one, the purge works on the library and the
    // tasks are read.
    if (config.bundle_dir) {
        bundle = engine::read_bundle_folder(*config.bundle_dir, config.keyring);
        engine::register_bundle_games(*bundle, config.config_dir, state.library);
    } else {
        (void)engine::purge_store_package_games(config.config_dir, state.library);
        engine::load_tasks(config, clock, state);
    }
    engine::load_online_state(config, clock, state);

    // The marker and the statistics context both read `config` and `state`, so they must be made
    // before these are moved into the engine below. The client is copied into the context here and
    // only then moved into the services.
    const bool test_mode = statistics_are_test(config, environment);
    auto statistics = make_statistics(config, client, options, state, test_mode);
    engine::EngineServices services{
        .client = std::move(client), .events = std::move(events), .time = options.time, .telemetry = statistics};
    auto engine =
        std::make_shared<Engine>(std::move(config), std::move(state), std::move(services), test_mode, std::move(bundle));

    // Statistics start before the recovery, which is given the same context through the engine.
    telemetry::start_launcher_statistics(*statistics);
    const auto recovery = recover_interrupted_work(*engine);
    if (options.start_threads) {
        const auto start_statistics = options.start_statistics_thread ? options.start_statistics_thread
                                                                      : telemetry::start_telemetry_thread;
        (void)start_statistics(statistics);
    }

    load_cached_catalog(*engine);
    engine::news::load_cached_news(*engine);
    engine_community::load_cached_community(*engine);
    engine::refresh_broken_games(*engine);
    // Added after the refresh, so the games the recovery found broken are in the set whatever the
    // refresh left there.
    mark_broken(*engine, recovery.broken);

    if (options.start_threads) start_engine_threads(engine, environment);
    return engine;
}

}  // namespace korvendil::engine_start
