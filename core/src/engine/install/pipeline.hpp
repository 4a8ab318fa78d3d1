// One run of an install, update or repair task, on the job worker's thread
// and without the engine lock. It reads top to bottom as its phases:
//   prove_release → download_release → open_verified_archive →
//   unpack_release → wait_for_game_exit → swap_into_place → record_install
// each a function of its own (pipeline_*.hpp) taking what it needs, with the
// task's control byte as an argument.
#pragma once

#include <cstdint>

#include "engine/tasks.hpp"
#include "errors/result.hpp"

namespace korvendil::engine {

class Engine;

// How a run ended when it did not fail.
struct TaskOutcome {
    enum class End : std::uint8_t { completed, paused, cancelled };
    End end = End::completed;
    std::uint64_t archive_bytes = 0;   // completed: the manifest's archive size
    std::uint64_t unpacked_bytes = 0;  // completed: the sum of the extracted files' sizes

    static TaskOutcome paused() { return {End::paused, 0, 0}; }
    static TaskOutcome cancelled() { return {End::cancelled, 0, 0}; }
};

// Runs the task once: checks, download with resume, digest, unpack, swap and
// record. Pause requests are honoured during the download only, cancel
// requests also during the digest, the unpacking and the wait for a running
// game. A failure is the task's error; the caller records the outcome.
Result<TaskOutcome> run_install_task(Engine& engine, const TaskRecord& task);

}  // namespace korvendil::engine
