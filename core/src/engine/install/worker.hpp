// engine/install installs, updates and repairs games: the page's hold on the
// task queue (queue), this job worker and the pipeline it runs (pipeline and
// its phases pipeline_*: checks, download and digest, unpack, swap, record),
// start-up recovery of interrupted swaps, the sweeps of what runs leave
// behind, and the install record. It uses the engine model only.
//
// The job worker, the engine thread "kv-travail": it runs the queued install,
// update and repair tasks one at a time, in queue order, and records how each
// run ended (paused, cancelled, failed or completed) in the queue, the
// finished tasks, tasks.json, the usage events and a "game-changed" event.
#pragma once

#include <chrono>
#include <memory>

#include "engine/engine_state.hpp"
#include "engine/install/pipeline.hpp"
#include "errors/result.hpp"

namespace korvendil::engine {

class Engine;

inline constexpr std::chrono::milliseconds kWorkerWait{5000};

// The body of "kv-travail": names the thread, runs the loop, and lets its
// engine reference go when the engine shuts down.
void job_worker_thread(std::shared_ptr<Engine> engine);

// Runs tasks until `shutdown` is set; waits on the worker's condition
// variable (at most 5 s at a time) while nothing can run.
void run_job_worker(Engine& engine);

// One turn without waiting, for callers that drive the worker by hand: picks
// the next task that may run, runs it and records its outcome. False when no
// task could run.
bool run_next_task(Engine& engine);

// The first task that may run now: queued, and not an automatic update of a
// game that is running. Null when there is none.
const TaskRecord* next_task_to_run(const EngineState& state);

// Records one run of `task` (the copy the run started from): its progress
// entry goes, and the task in the queue is paused in place, or leaves the
// queue as cancelled, failed or completed. A task no longer queued leaves no
// trace. Sends "game-changed" and the usage event, outside the engine lock.
void record_task_outcome(Engine& engine, const TaskRecord& task, const Result<TaskOutcome>& outcome);

}  // namespace korvendil::engine
