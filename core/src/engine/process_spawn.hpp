// Starting child processes: games and the desktop opener. A child gets an
// explicit argument list and environment and never goes through a shell. It
// inherits no descriptor of the launcher but 0, 1 and 2, starts with an empty
// signal mask and every handler at its default (the launcher's threads may
// block signals), and a bare program name is looked up along the child's own
// PATH, not the launcher's.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/task_progress.hpp"
#include "errors/result.hpp"

namespace korvendil::engine {

// One environment variable; an environment keeps its variables in order.
struct EnvVar {
    std::string name;
    std::string value;

    friend bool operator==(const EnvVar&, const EnvVar&) = default;
};
using Environment = std::vector<EnvVar>;

// The process environment as it is now, in its order; entries without '='
// are skipped. The launcher changes its environment only before its threads
// start, so a snapshot taken then stays true.
Environment snapshot_environment();

// The value of the first variable of that name, or none.
std::optional<std::string_view> environment_value(const Environment& environment, std::string_view name);

// Where the child's standard input, output and error go.
enum class StandardStreams : bool { inherit, null_device };

// A prepared child: argv[0] is `program` as given, followed by `arguments`.
struct ChildCommand {
    std::string program;  // a path, or a bare name looked up along the child's PATH
    std::vector<std::string> arguments;
    std::optional<std::filesystem::path> working_dir;  // none: the launcher's
    StandardStreams streams = StandardStreams::inherit;
    Environment environment;  // exactly what the child gets
};

// A started child of this process. Only its owner waits for it, and only for
// its own pid: the exit status of a game belongs to the play-session tracker.
class ChildProcess final : public ChildHandle {
public:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Without blocking: the exit code once the child has ended (its exit
    // status, or 128 plus the number of the signal that ended it), nothing
    // while it runs or when the query fails.
    std::optional<Exit> try_wait() override;

    // Blocks until the child has ended; the outcome is not kept.
    void wait();

private:
    pid_t pid_;
    bool reaped_ = false;
};

// How the engine starts children; tests wrap it to see the commands.
using ProcessStarter = std::function<IoResult<std::unique_ptr<ChildProcess>>(const ChildCommand&)>;

// Starts the child with posix_spawn; the system's error when it cannot start
// (NotFound when no program of that name is found along the child's PATH,
// PermissionDenied when only unusable ones are).
IoResult<std::unique_ptr<ChildProcess>> spawn_process(const ChildCommand& command);

// The program paths tried for a bare name, in order, along `path_list` (the
// child's PATH; "/bin:/usr/bin" when it has none). An empty entry stands for
// the working folder. A name holding '/' is tried alone, as it is.
std::vector<std::string> program_candidates(std::string_view program, std::optional<std::string_view> path_list);

}  // namespace korvendil::engine
