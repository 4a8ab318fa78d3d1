/*
 * Runs queued tasks one after another and records how each ended. start_next_task copies a task
 * and opens its progress entry under the engine lock, run_install_task works without that lock
 * being held here, and record_task_outcome takes it again to close the entry and move the task on.
 * A paused task stays in the list, while a failed, cancelled or completed one goes to the finished
 * map. Usage events and the game's new view are sent after the lock is released. The thread loop
 * and the single-step run_next_task share these same steps.
 */
#include "engine/install/worker.hpp"

#include <pthread.h>

#include <algorithm>

#include <optional>
#include <set>
#include <string>

#include "engine/engine.hpp"
#include "engine/game_view.hpp"
#include "engine/layout.hpp"
#include "log/log.hpp"
#include "net/event_sink.hpp"
#include "telemetry/activity.hpp"
#include "telemetry/events.hpp"

namespace korvendil::engine {

namespace {

constexpr std::string_view kLogTarget = "korvendil_core::engine";

// What the worker keeps of the run's progress entry.
struct RunFigures {
    // These defaults stand when the run has no progress entry: a failure then counts as one of the
    // check stage, and a completion has no duration.
    InstallStage stage = InstallStage::check;
    std::optional<MonoTime> verify_started;
    DownloadStats download;
};

// Removing the entry also hands the task back to the queue: from then on set_task_control edits
// the task itself instead of writing to a control byte.
RunFigures take_progress(EngineState& state, const std::string& game_id) {
    RunFigures figures;
    auto found = state.progress.find(game_id);
    if (found == state.progress.end()) return figures;
    figures.stage = found->second.stage;
    figures.verify_started = found->second.verify_started;
    figures.download = {found->second.transferred, found->second.download_ms};
    state.progress.erase(found);
    return figures;
}

// Figures left by earlier runs of this task that ended in a pause. They are removed as they are
// read, so they cannot be counted twice; a paused outcome stores the new sum again.
DownloadStats take_download_stats(EngineState& state, const std::string& game_id) {
    DownloadStats stats;
    if (auto found = state.download_stats.find(game_id); found != state.download_stats.end()) {
        stats = found->second;
        state.download_stats.erase(found);
    }
    return stats;
}

// The usage event a run's outcome sends, queued once the engine lock is gone.
struct OutcomeEvent {
    // An empty type means that there is nothing to send.
    std::string type;
    telemetry::EventProperties props;
    bool completed = false;
    bool kind_is_install = false;
    std::uint64_t games_installed = 0;
};

telemetry::EventProperties props_of(const TaskRecord& task, telemetry::EventProperties extra) {
    return task_event_props(task.game_id, task.release_id, task.version, task.kind, std::move(extra));
}

// Moves the queued task to `finished` with its final phase.
TaskRecord& finish_task(EngineState& state, std::vector<TaskRecord>::iterator queued, std::string_view phase) {
    // The record is moved out before erase, which invalidates the iterator and shifts the tasks
    // behind it. The returned reference points into the finished map, so it is to be used only
    // while the caller holds the lock.
    TaskRecord record = std::move(*queued);
    state.tasks.erase(queued);
    record.phase = std::string(phase);
    auto [entry, _] = state.finished.insert_or_assign(record.game_id, std::move(record));
    return entry->second;
}

std::optional<OutcomeEvent> record_locked(Engine& engine, LockedState& state, const std::string& game_id,
                                          const std::filesystem::path& root, const Result<TaskOutcome>& outcome,
                                          json::JsonValue& view) {
    const RunFigures figures = take_progress(*state, game_id);
    auto queued = std::ranges::find(state->tasks, game_id, &TaskRecord::game_id);
    // The progress entry is already gone at this point, even when no task is left to update. The
    // caller then sends neither an event nor a view.
    if (queued == state->tasks.end()) return std::nullopt;

    const DownloadStats saved = take_download_stats(*state, game_id);
    // Totals cover every run since the task began: 300 bytes before a pause and 200 after it are
    // reported as 500.
    const DownloadStats total{saved.transferred + figures.download.transferred,
                              saved.download_ms + figures.download.download_ms};
    // finish_task moves the record out of the list, so the event's properties are built from this
    // copy.
    const TaskRecord as_queued = *queued;
    OutcomeEvent event;  // no type: no usage event (a pause)

    if (!outcome) {
        const CoreError& error = outcome.error();
        log::warning(kLogTarget, "tâche en échec ({}) : {}", game_id, errors::format_core_error(error));
        const std::string reason = telemetry::telemetry_reason_for_kind(error.kind);
        // The stage reached decides which event is sent. Download and verify failures report the
        // bytes transferred; a failure at any other stage reports the stage's name instead.
        if (figures.stage == InstallStage::download || figures.stage == InstallStage::verify) {
            event = OutcomeEvent{"game_download_failed",
                                 props_of(as_queued, {{"error", json::make_json_string(reason)},
                                                      {"transferred", json::json_uint(total.transferred)}})};
        } else {
            event = OutcomeEvent{"game_install_failed",
                                 props_of(as_queued, {{"error", json::make_json_string(reason)},
                                                      {"stage", json::make_json_string(install_stage_name(figures.stage))}})};
        }
        TaskRecord& record = finish_task(*state, queued, kPhaseFailed);
        record.error = error;
        record.updated_at = engine.time.rfc3339_now();
    } else if (outcome->end == TaskOutcome::End::paused) {
        // The task keeps its place in the list, and the summed figures wait in download_stats for
        // the run that resumes it.
        queued->phase = std::string(kPhasePaused);
        queued->updated_at = engine.time.rfc3339_now();
        state->download_stats.insert_or_assign(game_id, total);
    } else if (outcome->end == TaskOutcome::End::cancelled) {
        // The partial download goes while the lock is still held, before a new request for the
        // same game can queue a task that would use it.
        remove_partial_download(root, as_queued.release_id);
        finish_task(*state, queued, kPhaseCancelled);
        event = OutcomeEvent{"game_download_cancelled",
                             props_of(as_queued, {{"transferred", json::json_uint(total.transferred)}})};
    } else {
        TaskRecord& record = finish_task(*state, queued, kPhaseCompleted);
        // Progress is shown as full whatever count was last saved.
        record.bytes_done = record.bytes_total;
        record.updated_at = engine.time.rfc3339_now();
        std::uint64_t duration_ms = 0;
        if (figures.verify_started) {
            const auto elapsed = engine.time.mono() - *figures.verify_started;
            // Time counts from the start of verification, not of the download. A negative
            // difference is raised to 0 before the cast, which would otherwise turn it into a huge
            // unsigned number.
            duration_ms = static_cast<std::uint64_t>(
                std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 0));
        }
        event = OutcomeEvent{"game_install_completed",
                             props_of(as_queued, {{"duration_ms", json::json_uint(duration_ms)},
                                                  {"unpacked", json::json_uint(outcome->unpacked_bytes)}}),
                             true, as_queued.kind == kKindInstall, 0};
    }
    // Saving and building the view come after the branches above, so that both show the task's
    // final state.
    save_tasks(engine.config.config_dir, state->tasks);
    view = build_game_view(*state, game_id);
    // Counted under the lock, because the event itself is sent without it; only a completed task
    // uses the number.
    event.games_installed = state->library.games.size();
    return event;
}

void send_usage_event(Engine& engine, const std::string& game_id, OutcomeEvent event) {
    if (event.type.empty()) return;  // a pause sends none
    if (event.completed) {
        auto reinstall =
            telemetry::take_reinstall_mark(*engine.telemetry, game_id, event.kind_is_install, event.games_installed);
        // Without a value here, the completion event is not sent at all.
        if (!reinstall) return;
        // "reinstall" goes right after the task's own four properties.
        event.props.insert(event.props.begin() + 4, {"reinstall", json::json_bool(*reinstall)});
    }
    telemetry::record_event(*engine.telemetry, event.type, std::move(event.props));
}

// Takes a copy of the next task that may run and gives it a fresh progress
// entry with its control byte at run.
std::optional<TaskRecord> start_next_task(Engine& engine, LockedState& state) {
    // The pointer leads into the task list, which other threads may change once the lock is
    // released, so the caller gets a copy.
    const TaskRecord* next = next_task_to_run(*state);
    if (next == nullptr) return std::nullopt;
    TaskRecord task = *next;
    state->progress.insert_or_assign(task.game_id, new_task_progress(engine.time.mono()));
    return task;
}

}  // namespace

// The first queued task in list order wins. An automatic task is passed over while its game runs,
// without holding up those behind it; a task the user asked for is not held back here.
const TaskRecord* next_task_to_run(const EngineState& state) {
    for (const auto& task : state.tasks) {
        if (task.phase != kPhaseQueued) continue;
        if (task.auto_ && state.running.contains(task.game_id)) continue;
        return &task;
    }
    return nullptr;
}

void record_task_outcome(Engine& engine, const TaskRecord& task, const Result<TaskOutcome>& outcome) {
    const auto root = library_root_locked(engine);
    json::JsonValue view;
    std::optional<OutcomeEvent> event;
    {
        auto state = engine.lock();
        event = record_locked(engine, state, task.game_id, root, outcome, view);
    }
    // No event object means the task had left the list, so the view was never filled in.
    if (!event) return;
    send_usage_event(engine, task.game_id, std::move(*event));
    engine.emit(net::kEventGameChanged, std::move(view));
}

void run_job_worker(Engine& engine) {
    for (;;) {
        std::optional<TaskRecord> task;
        {
            auto state = engine.lock();
            // Checked before each task, so a shutdown requested during a run keeps the next one
            // from starting.
            if (state->shutdown) return;
            // The wait's condition uses the same choice as start_next_task, and the task is looked
            // up afresh after every wake. A wake that finds nothing to run simply leads to another
            // wait.
            while (!(task = start_next_task(engine, state))) {
                engine.time.waiter->wait_until_set(engine.worker_cv, state.unique_lock(), kWorkerWait, [&] {
                    return state->shutdown || next_task_to_run(*state) != nullptr;
                });
                if (state->shutdown) return;
            }
        }
        // The lock's scope has ended, so pause and cancel requests can reach the control byte
        // while the task runs.
        record_task_outcome(engine, *task, run_install_task(engine, *task));
    }
}

// One turn of the worker's loop without the waiting. True means that a task was taken and its
// outcome handled, not that it succeeded.
bool run_next_task(Engine& engine) {
    std::optional<TaskRecord> task;
    {
        auto state = engine.lock();
        task = start_next_task(engine, state);
    }
    if (!task) return false;
    record_task_outcome(engine, *task, run_install_task(engine, *task));
    return true;
}

// The thread holds its own share of the engine, which keeps it alive until the loop has returned.
void job_worker_thread(std::shared_ptr<Engine> engine) {
    // Linux allows 15 characters for a thread name; a longer one is refused and the old name
    // stays.
    pthread_setname_np(pthread_self(), "kv-travail");
    run_job_worker(*engine);
    engine.reset();
}

}  // namespace korvendil::engine
