// All mutable engine data, behind the engine's one mutex. The only way to
// reach the `EngineState` of a running `Engine` is a `LockedState`, which holds
// that mutex for as long as it lives: a function that takes one runs under the
// lock, and its signature says so.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/catalog.hpp"
#include "engine/online_records.hpp"
#include "engine/task_progress.hpp"
#include "engine/tasks.hpp"
#include "errors/result.hpp"
#include "store/community_state.hpp"
#include "store/installation_key.hpp"
#include "store/library.hpp"
#include "store/news_state.hpp"
#include "store/settings.hpp"

namespace korvendil::telemetry {
struct TelemetryContext;
struct TelemetryState;
}  // namespace korvendil::telemetry

namespace korvendil::engine {

struct EngineState {
    store::Settings settings = store::default_settings();
    store::LibraryFile library;
    std::vector<TaskRecord> tasks;  // queue order, at most one per game
    store::NewsReadState news_read = store::default_news_read_state();
    store::CommunityState community = store::default_community_state();

    // Replaced whole, never changed in place: a reader may keep the pointer
    // past the lock, and the catalogue it replaces is freed by whoever drops
    // the last pointer, after the lock is released.
    std::shared_ptr<const Catalog> catalog;
    std::optional<std::string> catalog_etag;
    std::optional<std::string> last_sync_at;     // RFC 3339
    std::optional<std::string> last_attempt_at;  // RFC 3339
    std::optional<CoreError> last_error;         // of the last failed catalogue pass
    std::optional<std::string> catalog_generated_at;
    std::optional<std::string> catalog_source;  // "server", "cache" or "bundle"
    std::uint64_t catalog_games = 0;

    std::optional<NewsFeed> news;
    std::optional<CommunityDocument> community_document;
    std::optional<store::InstallationKey> presence_key;
    PresenceValue presence = unavailable_presence();

    std::unordered_map<std::string, TaskProgress> progress;  // the running task, at most one
    std::unordered_map<std::string, TaskRecord> finished;    // last finished task per game
    std::map<std::string, RunningGame> running;              // by game id, byte order
    std::set<std::string> broken;
    std::set<std::string> uninstalling;  // games whose folder an uninstall is deleting
    std::unordered_map<std::string, DownloadStats> download_stats;  // paused downloads
    std::map<std::string, CreatorCacheEntry> creators;             // by slug

    bool online = false;
    bool library_move = false;
    bool shutdown = false;  // set once at exit, never cleared
};

// The first task in the queue for the game, or null.
const TaskRecord* find_task(const EngineState& state, std::string_view game_id);
TaskRecord* find_task(EngineState& state, std::string_view game_id);

// For `request_install` and the launch: busy while a library change runs, or
// while an uninstall deletes this game's folder. Under the lock.
Result<void> check_no_library_change(const EngineState& state, std::string_view game_id);

// The engine state with its mutex held. Move-only; releases the mutex when it
// goes. A mutex left by a failed holder is taken all the same: the data are
// used as they are.
class LockedState {
public:
    explicit LockedState(std::mutex& mutex, EngineState& state) : lock_(mutex), state_(&state) {}
    LockedState(LockedState&&) noexcept = default;
    LockedState& operator=(LockedState&&) noexcept = default;

    EngineState& operator*() const { return *state_; }
    EngineState* operator->() const { return state_; }
    EngineState& state() const { return *state_; }

    // The held lock, for waits on the job worker's condition variable, which
    // release and retake the engine mutex.
    std::unique_lock<std::mutex>& unique_lock() { return lock_; }

private:
    std::unique_lock<std::mutex> lock_;
    EngineState* state_;
};

// The statistics state with the statistics lock held, taken while the engine
// lock is held: the only order in which both are held. The statistics thread
// takes its own lock alone and never the engine's.
class LockedStatistics {
public:
    LockedStatistics(const LockedState& engine_lock, telemetry::TelemetryContext& context);
    LockedStatistics(LockedStatistics&&) noexcept = default;

    telemetry::TelemetryState& operator*() const { return *state_; }
    telemetry::TelemetryState* operator->() const { return state_; }
    telemetry::TelemetryContext& context() const { return *context_; }

private:
    std::unique_lock<std::mutex> lock_;
    telemetry::TelemetryContext* context_;
    telemetry::TelemetryState* state_;
};

}  // namespace korvendil::engine
