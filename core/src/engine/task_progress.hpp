// What the engine keeps about work in progress: the running task's progress
// and control byte, the download figures of a paused task, the pipeline's
// stage names and the games that are running.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/time.hpp"
#include "fsutil/task_control.hpp"
#include "telemetry/session.hpp"

namespace korvendil::engine {

// 0 run, 1 pause requested, 2 cancel requested; shared by reference count
// between the progress entry, the pipeline and the callbacks it hands out,
// and read and written atomically, outside the engine lock.
using fsutil::TaskControl;
using fsutil::kTaskCancel;
using fsutil::kTaskPause;
using fsutil::kTaskRun;
using SharedTaskControl = std::shared_ptr<TaskControl>;

// The pipeline's steps. The stage names the failed step in usage events; the
// page never sees it.
enum class InstallStage : std::uint8_t { check, download, verify, extract, swap, record };

// "check", "download", "verify", "extract", "swap", "record".
std::string_view install_stage_name(InstallStage stage);

// The running task of one game, created and removed by the job worker.
struct TaskProgress {
    std::optional<std::uint64_t> eta_seconds;  // time left; none until a speed is known
    MonoTime last_emit{};                      // last "game-changed" sent by a progress report
    MonoTime last_save{};                      // last tasks.json save by a progress report
    std::optional<MonoTime> verify_started;    // when the stage became verify
    SharedTaskControl control = std::make_shared<TaskControl>(kTaskRun);
    InstallStage stage = InstallStage::check;
    double speed = 0;                 // bytes per second; 0: no sample yet
    std::uint64_t transferred = 0;    // bytes received from the network in this run
    std::uint64_t download_ms = 0;    // time spent downloading in this run
    bool resumed = false;             // this run continued a partial download
};

// A fresh entry created at `now`: both throttles start from it.
TaskProgress new_task_progress(MonoTime now);

// What earlier runs of a paused download transferred; memory only.
struct DownloadStats {
    std::uint64_t transferred = 0;
    std::uint64_t download_ms = 0;
};

// The child of a launched game. The launcher never kills a game; the handle
// only learns its exit status. Implemented by the launch code.
class ChildHandle {
public:
    virtual ~ChildHandle() = default;
    // The exit code once the child has ended (its exit status, or 128 plus
    // the number of the signal that ended it), or nothing yet while it runs.
    // Never blocks.
    struct Exit {
        std::optional<std::int32_t> code;
    };
    virtual std::optional<Exit> try_wait() = 0;
};

// A game launched by this launcher, or found running by the play-session tracker.
struct RunningGame {
    std::optional<telemetry::LauncherTracker> session;  // when usage statistics opened a session
    std::shared_ptr<ChildHandle> child;                 // null for a game found running
    std::uint32_t pid = 0;
};

}  // namespace korvendil::engine
