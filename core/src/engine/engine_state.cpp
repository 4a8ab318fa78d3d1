/*
 * Finds queued tasks, refuses work during library changes, and takes the statistics lock in its
 * place after the engine lock.
 */
#include "engine/engine_state.hpp"

#include "telemetry/context.hpp"

namespace korvendil::engine {

namespace {
template <typename State>
auto* first_task(State& state, std::string_view game_id) {
    for (auto& task : state.tasks)
        if (task.game_id == game_id) return &task;
    // The cast gives null the same deduced type as `&task`; `front()` is never evaluated, so an
    // empty queue is fine.
    return static_cast<decltype(&state.tasks.front())>(nullptr);
}
}  // namespace

const TaskRecord* find_task(const EngineState& state, std::string_view game_id) { return first_task(state, game_id); }
TaskRecord* find_task(EngineState& state, std::string_view game_id) { return first_task(state, game_id); }

Result<void> check_no_library_change(const EngineState& state, std::string_view game_id) {
    if (state.library_move) return fail(ErrorKind::busy, "la bibliothèque est en cours de déplacement");
    if (state.uninstalling.contains(std::string(game_id)))
        return fail(ErrorKind::busy, "une opération est en cours pour ce jeu");
    return {};
}

// The engine lock is not used here; asking for it makes callers hold it first.
LockedStatistics::LockedStatistics(const LockedState& /*engine_lock*/, telemetry::TelemetryContext& context)
    : lock_(context.mutex), context_(&context), state_(&context.state) {}

}  // namespace korvendil::engine
