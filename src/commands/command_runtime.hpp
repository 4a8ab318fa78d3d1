// Where command work runs: the workers that carry each call's task and its
// inline work, and a blocking pool for work that reads files, waits for the
// network or starts processes. A call's task never waits on its blocking
// work: the work answers the call itself when it ends, so a stalled request
// occupies a blocking thread and never a worker.
//
// The shell calls the command handler on threads of its own pool, never on
// the main thread; a runtime without workers lets those threads be the
// workers, which saves each call a hop between threads.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "errors/result.hpp"
#include "json/json.hpp"
#include "main/platform/blocking_pool.hpp"

namespace korvendil::commands {

inline constexpr const char* kInterrupted = "opération interrompue";

class CommandRuntime {
public:
    // `workers` 0: tasks run on the thread that starts them.
    CommandRuntime(std::size_t workers, std::size_t blocking_threads);

    // Runs the task on a worker; false (and the task dropped unrun) once the runtime stops.
    bool spawn(std::function<void()> task);
    // Queues a job on the blocking pool; false (and the job dropped) once it stops.
    bool spawn_blocking(std::function<void()> job) { return blocking_.submit(std::move(job)); }

private:
    // The blocking pool goes first, so that its dropped jobs answer while workers still run.
    std::unique_ptr<main::platform::BlockingPool> workers_;  // null: the caller's thread
    main::platform::BlockingPool blocking_;
};

using BlockingWork = std::function<Result<json::JsonValue>()>;
using BlockingDone = std::function<void(Result<json::JsonValue>)>;

// Runs `work` on the blocking pool, then `done` with its result on the same
// thread. `done` gets unknown "opération interrompue" instead when the work
// throws, when the pool refuses it, or when it is dropped unrun; it is called
// exactly once in every case.
void run_blocking(CommandRuntime& runtime, BlockingWork work, BlockingDone done);

// The error of work that did not complete.
CoreError interrupted_error();

}  // namespace korvendil::commands
