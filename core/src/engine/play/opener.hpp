// Handing a web address or a folder to the desktop's default application
// through "xdg-open", without waiting for it. The opener gets the same cleaned
// environment as a game, no standard stream of the launcher, and a small
// thread of its own that waits for it so that it leaves no zombie behind.
#pragma once

#include <memory>
#include <string_view>

#include "engine/process_spawn.hpp"
#include "errors/result.hpp"

namespace korvendil::engine {

// Starts "xdg-open" with the target as its one argument (passed as it is,
// even when it starts with '-'), its standard streams on the null device, in
// the launcher's working folder, with `environment` cleaned for a child; the
// program is looked up along that environment's PATH. The error of a failed
// start (NotFound without an opener); success says only that it started.
// Callers add their own context to the error. Takes no engine lock.
IoResult<void> open_with_system(std::string_view target, const Environment& environment,
                                const ProcessStarter& start_process = spawn_process);

// The same with the launcher's own environment.
IoResult<void> open_with_system(std::string_view target);

// The body of an opener's waiting thread: waits for the child to end,
// ignores how it ended, and lets the handle go.
void reaper_thread_main(std::shared_ptr<ChildProcess> child);

}  // namespace korvendil::engine
