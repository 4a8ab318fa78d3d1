#include "engine/play/opener.hpp"

#include <system_error>
#include <thread>
#include <utility>

#include "engine/play/launch.hpp"

namespace korvendil::engine {

IoResult<void> open_with_system(std::string_view target, const Environment& environment,
                                const ProcessStarter& start_process) {
    ChildCommand command{
        .program = "xdg-open",
        .arguments = {std::string(target)},
        .working_dir = std::nullopt,
        .streams = StandardStreams::null_device,
        .environment = environment,
    };
    clean_child_environment(command);
    auto started = start_process(command);
    if (!started) return std::unexpected(std::move(started).error());
    // Shared, so that the handle is still here when no thread can be made.
    std::shared_ptr<ChildProcess> child = std::move(*started);
    try {
        std::thread reaper(reaper_thread_main, child);
        reaper.detach();
    } catch (const std::system_error&) {
        // The opener hands the target on and ends at once: it is waited for
        // here instead of in the background.
        child->wait();
    }
    return {};
}

IoResult<void> open_with_system(std::string_view target) {
    return open_with_system(target, snapshot_environment());
}

void reaper_thread_main(std::shared_ptr<ChildProcess> child) {
    if (child) child->wait();
}

}  // namespace korvendil::engine
