// Work posted from any thread to the main thread, which runs the GTK event
// loop: GTK, the webview and the replies to the page are used only there.
#pragma once

#include <functional>

namespace korvendil::main::platform {

// Queues `task` on the default main context; it runs on the main thread at the
// loop's next turn, never inside this call. Safe from any thread. A task queued
// after the loop has ended never runs.
void post_to_main_thread(std::function<void()> task);

}  // namespace korvendil::main::platform
