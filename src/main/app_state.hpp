// What the setup step registers as the shell's managed state: the `AppState`
// that every command receives (service address, folders, the shared engine)
// and the `UpdaterHandle` of the self-update flow. Each type is registered
// once; a later registration of the same type is dropped and the first stays.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "engine/engine.hpp"
#include "json/json.hpp"

namespace korvendil::main {

struct AppState {
    std::string base_url;  // the service base address, no trailing '/'
    std::string origin;
    std::filesystem::path data_dir;
    std::filesystem::path config_dir;
    std::filesystem::path cache_dir;
    std::filesystem::path logs_dir;
    std::shared_ptr<engine::Engine> engine;
};

// What the page shows of the self-update; "idle" with nothing else at start.
struct UpdaterStatus {
    std::string state = "idle";  // idle, checking, available, downloading, ready, installing, error
    std::optional<std::string> version;
    std::optional<std::string> notes;
    std::optional<double> progress;  // 0 to 1, in hundredths
    std::optional<std::string> blocked_reason;  // "tasks_active" or "game_running"
    std::optional<std::string> error;
};

// A downloaded and verified launcher package, held in memory until installed.
struct ReadyUpdate {
    json::JsonValue description;  // the update service's release description
    std::string package;          // the package bytes
};

struct UpdaterHandle {
    explicit UpdaterHandle(std::string version, bool manual_updates)
        : current_version(std::move(version)), manual(manual_updates) {}

    const std::string current_version;
    std::mutex status_mutex;
    UpdaterStatus status;
    std::mutex ready_mutex;
    std::optional<ReadyUpdate> ready;
    const bool manual;  // updates are only announced, never installed in place
    std::atomic<bool> busy{false};
};

// The shell's managed state: one shared value per type, readable from any thread.
class ManagedState {
public:
    // Keeps `value` unless a value of that type is registered already; true when kept.
    template <typename T>
    bool manage(std::shared_ptr<T> value) {
        std::lock_guard lock(mutex_);
        return values_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
    }

    // The registered value of that type, or null.
    template <typename T>
    std::shared_ptr<T> get() const {
        std::lock_guard lock(mutex_);
        auto found = values_.find(std::type_index(typeid(T)));
        return found == values_.end() ? nullptr : std::static_pointer_cast<T>(found->second);
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

// The process's managed state; never destroyed, since threads may read it while the process ends.
ManagedState& managed_state();

}  // namespace korvendil::main
