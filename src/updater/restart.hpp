// Starting the freshly installed launcher in place of this one: the exit
// steps run first (running tasks paused, statistics saved, presence closed),
// the single-instance name is released so that the new process becomes the
// one instance, the log is flushed, and the new file is executed with this
// process's arguments and environment.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "errors/io_result.hpp"

namespace korvendil::updater {

// The arguments this process was started with, from /proc/self/cmdline (or
// the file given), the program name first.
IoResult<std::vector<std::string>> read_command_line(const std::filesystem::path& file = "/proc/self/cmdline");

// Drops the shell's single-instance name on the session bus; nothing without one.
void release_single_instance_name();

// The steps above, then exec of `program`. Never returns: when the exec
// fails the error is logged and the process ends, since the engine has stopped.
[[noreturn]] void restart_launcher(const std::filesystem::path& program);

}  // namespace korvendil::updater
