// What the shell's parts share while the application runs. Created once per
// process and never destroyed: threads of the blocking pool and the scheme
// handlers may still reach it while the process ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "main/platform/page_log.hpp"
#include "main/platform/shell.hpp"
#include "main/platform/window_state.hpp"

namespace korvendil::main::platform {

struct Shell::Runtime {
    ShellConfig config;
    Shell shell{*this};
    std::string page_address;  // kPageOrigin + "/" + the window's address
    std::filesystem::path state_file;

    GtkApplication* app = nullptr;
    WebKitWebContext* context = nullptr;
    WebKitUserContentManager* content = nullptr;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    std::unique_ptr<BlockingPool> pool;

    // The window's last normal (not maximised, not fullscreen) size and position.
    WindowState tracked;
    bool primary = false;  // this process is the running instance (startup ran)
    bool window_made = false;
    bool setup_done = false;
    bool state_saved = false;
    bool automation = false;  // a WebDriver session may drive the view (test builds only)

    // The page's event subscriptions: id -> event name (main thread only).
    std::map<std::uint64_t, std::string> listeners;
    std::uint64_t next_listener = 1;
    std::atomic<std::uint64_t> refused_navigations{0};
    PageLog page_log;  // what the page writes to the log (main thread only)
};

// The bridge: the message handler, the user scripts, the event operations.
void install_bridge(Shell::Runtime& runtime);
void forget_listeners(Shell::Runtime& runtime);
void deliver_event(Shell::Runtime& runtime, const std::string& event, const std::string& payload_text);

// The page and asset schemes, registered on the runtime's web context.
void install_schemes(Shell::Runtime& runtime);

// The navigation, new-window and download refusals of the view.
void install_page_policies(Shell::Runtime& runtime);

// The WebDriver switch: asked for on the command line, honoured only in test
// builds; a view made while it is on is marked as driven by automation.
bool automation_requested(int argc, char** argv);
void install_automation(Shell::Runtime& runtime);

// The window's state: applied before the window first shows, captured as it changes.
void apply_window_icon(Shell::Runtime& runtime);
void apply_window_state(Shell::Runtime& runtime);
void track_window_state(Shell::Runtime& runtime);
void save_window_state(Shell::Runtime& runtime);

}  // namespace korvendil::main::platform
