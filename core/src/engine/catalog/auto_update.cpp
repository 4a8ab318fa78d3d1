/*
 * Compares each installed game with the catalogue release of the same id and puts the newer ones
 * on the task queue. Queueing, saving and building the views share one hold of the engine lock, so
 * they see the same library, catalogue and queue. Events and the worker's wake-up come after its
 * release.
 */
#include "engine/catalog/auto_update.hpp"

#include <algorithm>
#include <vector>

#include "engine/engine.hpp"
#include "engine/game_view.hpp"
#include "engine/tasks.hpp"
#include "net/event_sink.hpp"

namespace korvendil::engine {

namespace {

bool revoked_in_library(const store::LibraryFile& library, const std::string& game_id, std::uint64_t revision) {
    auto record = library.security.find(game_id);
    if (record == library.security.end()) return false;
    const auto& revoked = record->second.revoked;
    return std::find(revoked.begin(), revoked.end(), revision) != revoked.end();
}

// The release to update the game to, or null when it gets no automatic task.
const CatalogRelease* update_for(const EngineState& state, const store::InstalledGame& installed) {
    auto offered = state.catalog->releases.find(installed.game_id);
    if (offered == state.catalog->releases.end()) return nullptr;
    const CatalogRelease& release = offered->second;
    // The pointer returned leads into the catalogue held by the state, so it must be used before
    // the lock is released.
    if (revoked_in_library(state.library, installed.game_id, release.revision)) return nullptr;
    // Equal or lower offers are skipped: with revision 7 installed, 7 and 6 give nothing and 8
    // gives a task.
    if (installed.revision >= release.revision) return nullptr;
    if (find_task(state, installed.game_id)) return nullptr;
    return &release;
}

}  // namespace

void queue_auto_updates(Engine& engine) {
    std::vector<GameView> views;
    {
        auto state = engine.lock();
        if (!state->settings.auto_update_games || !state->catalog) return;
        for (const auto& [game_id, installed] : state->library.games) {
            if (const CatalogRelease* release = update_for(*state, installed))
                state->tasks.push_back(new_task(*release, kKindUpdate, true, engine.time));
        }
        // A pass that queues nothing would flush the same file and its copy
        // to disk again, under the lock.
        if (!tasks_file_holds(engine.config.config_dir, state->tasks))
            save_tasks(engine.config.config_dir, state->tasks);
        // Views cover earlier tasks too, not just those added in this pass.
        views.reserve(state->tasks.size());
        for (const auto& task : state->tasks) views.push_back(build_game_view(*state, task.game_id));
    }
    for (auto& view : views) engine.emit(net::kEventGameChanged, std::move(view));
    wake_worker(engine);
}

}  // namespace korvendil::engine
