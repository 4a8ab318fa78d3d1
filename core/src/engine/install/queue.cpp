/*
 * Turns a request for one game into a change of the task list. A new task must pass the library,
 * catalog and revocation checks before it is appended; a paused one just goes back to queued.
 * Pausing or cancelling depends on the progress map: a game with an entry there is in the worker's
 * hands and gets the request through its control byte, otherwise the list is edited here. Changes
 * are made, saved and turned into a view under one engine lock, and the event goes out after that
 * lock's scope.
 */
#include "engine/install/queue.hpp"

#include <algorithm>
#include <string>

#include "engine/engine.hpp"
#include "engine/game_view.hpp"
#include "engine/layout.hpp"
#include "net/event_sink.hpp"

namespace korvendil::engine {

namespace {

// The kind of a new task: install when the game is not in the library,
// repair when it is and is broken, else update.
std::string_view task_kind_for(const EngineState& state, const std::string& game_id) {
    if (!state.library.games.contains(game_id)) return kKindInstall;
    return state.broken.contains(game_id) ? kKindRepair : kKindUpdate;
}

// Compares with the library's own security record, so a revision listed there is refused even if
// the catalog still offers it. A game without a record has nothing revoked.
bool revision_revoked_by_library(const EngineState& state, const std::string& game_id, std::uint64_t revision) {
    auto record = state.library.security.find(game_id);
    return record != state.library.security.end() && std::ranges::find(record->second.revoked, revision) !=
                                                          record->second.revoked.end();
}

// Saves the queue and takes the game's view; the lock goes after.
json::JsonValue save_and_view(Engine& engine, LockedState& state, std::string_view game_id) {
    save_tasks(engine.config.config_dir, state->tasks);
    return build_game_view(*state, game_id);
}

}  // namespace

Result<json::JsonValue> request_install(Engine& engine, std::string_view game_id) {
    TRY(check_game_id(game_id));
    if (engine.config.bundle_dir) {
        return fail(ErrorKind::unknown,
                    "édition Microsoft Store : les jeux sont installés et mis à jour par le Microsoft Store");
    }
    const std::string id(game_id);
    json::JsonValue view;
    {
        auto state = engine.lock();
        TRY(check_no_library_change(*state, id));
        // A task already in the list skips the catalog, running and revocation checks below, which
        // guard new tasks alone. This also keeps a second request from adding a duplicate.
        if (TaskRecord* task = find_task(*state, id)) {
            if (task->phase == kPhasePaused) {
                task->phase = std::string(kPhaseQueued);
                task->updated_at = engine.time.rfc3339_now();
            }
        } else {
            // A running game blocks the request only when the library holds it, so a first install
            // is not refused here.
            if (state->running.contains(id) && state->library.games.contains(id)) {
                return fail(ErrorKind::game_running, "le jeu est en cours d'exécution");
            }
            const CatalogRelease* release = nullptr;
            if (state->catalog) {
                auto found = state->catalog->releases.find(id);
                if (found != state->catalog->releases.end()) release = &found->second;
            }
            if (release == nullptr) return fail(ErrorKind::server, "aucune version disponible pour ce jeu");
            if (revision_revoked_by_library(*state, id, release->revision)) {
                return fail(ErrorKind::revoked, "cette version a été retirée pour raison de sécurité");
            }
            auto kind = task_kind_for(*state, id);
            // The outcome of the previous run must not stand beside the new task.
            state->finished.erase(id);
            state->tasks.push_back(new_task(*release, kind, false, engine.time));
        }
        view = save_and_view(engine, state, id);
    }
    wake_worker(engine);
    engine.emit(net::kEventGameChanged, view);
    return view;
}

Result<json::JsonValue> set_task_control(Engine& engine, std::string_view game_id, std::uint8_t action) {
    TRY(check_game_id(game_id));
    const std::string id(game_id);
    json::JsonValue view;
    {
        auto state = engine.lock();
        auto task = std::ranges::find(state->tasks, id, &TaskRecord::game_id);
        if (task == state->tasks.end()) return build_game_view(*state, id);

        // The phase stays as it is here; record_task_outcome sets it once the run has ended.
        if (auto running = state->progress.find(id); running != state->progress.end()) {
            // The worker's thread sees it at its next check and records the outcome.
            (void)running->second.control->exchange(action);
        } else if (action == kTaskCancel) {
            // The record is moved out first because erase invalidates the iterator, and the
            // release id is still needed to find the partial download.
            TaskRecord cancelled = std::move(*task);
            state->tasks.erase(task);
            remove_partial_download(library_root(state->settings, engine.config.data_dir), cancelled.release_id);
            cancelled.phase = std::string(kPhaseCancelled);
            state->finished.insert_or_assign(id, std::move(cancelled));
        } else {
            // Any action other than cancel ends here. The worker takes queued tasks alone, so this
            // phase is enough to hold the task back.
            task->phase = std::string(kPhasePaused);
        }
        view = save_and_view(engine, state, id);
    }
    engine.emit(net::kEventGameChanged, view);
    return view;
}

}  // namespace korvendil::engine
