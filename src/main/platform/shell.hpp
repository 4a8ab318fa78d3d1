// The launcher's window shell on GTK 3 and WebKitGTK 4.1. It knows nothing of
// the engine: it runs one GtkApplication (one instance per session bus: a second
// launch hands over to the first and ends), one window with one webview showing
// the embedded page from the "korvendil" scheme, the asynchronous "kvasset"
// scheme, the bridge that carries the page's calls to a command handler and
// events to the page, the window's state between runs, and the run events.
//
// Everything here runs on the main thread unless a comment says otherwise.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "main/platform/asset_table.hpp"
#include "main/platform/blocking_pool.hpp"
#include "main/platform/page_response.hpp"
#include "main/platform/reply_channel.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace korvendil::main::platform {

// The page's own origin: every page file is served from it, and the bridge
// answers only its top frame.
inline constexpr std::string_view kPageScheme = "korvendil";
inline constexpr std::string_view kPageOrigin = "korvendil://localhost";
inline constexpr std::string_view kAssetScheme = "kvasset";

// An icon as straight-alpha RGBA pixels, row by row, over static storage.
struct WindowIcon {
    int width = 0;
    int height = 0;
    std::span<const std::uint8_t> rgba;  // width × height × 4 bytes

    bool usable() const {
        return width > 0 && height > 0 && rgba.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    }
};

struct WindowSettings {
    std::string label = "main";
    std::string address = "index.html";  // relative to the page origin
    std::string title;
    int width = 1280;  // at first start, before any saved state
    int height = 800;
    int min_width = 960;
    int min_height = 600;
    std::uint32_t background_rgba = 0x05070dff;
};

// Answers one request of an asynchronous scheme. Copies share the request; the
// first answer counts, from any thread; when the last copy goes unanswered the
// request is answered 404.
class SchemeResponder {
public:
    void respond(SchemeResponse response) const;
    struct State;
    explicit SchemeResponder(std::shared_ptr<State> state) : state_(std::move(state)) {}

private:
    std::shared_ptr<State> state_;
};

// Called on the main thread with the request's path; must return at once.
using AsyncSchemeHandler = std::function<void(std::string path, SchemeResponder responder)>;

// Called on a blocking-pool thread for every call of the page other than the
// shell's own event operations, with the command name, its JSON arguments and
// the call's reply channel. An unknown name is refused with `reject_unknown_command`.
using CommandHandler = std::function<void(std::string name, json::JsonValue args, ReplyChannel reply)>;

enum class RunEvent { exit_requested, exit };
using RunEventHandler = std::function<void(RunEvent)>;

class Shell;

// Runs once on the main thread when the loop is ready and the window exists.
// An error text stops the process with "Failed to setup app: " and the text.
using SetupHook = std::function<std::optional<std::string>(Shell&)>;

struct ShellConfig {
    std::string application_id;
    WindowSettings window;
    const AssetTable* assets = nullptr;  // must outlive the shell
    // The Content-Security-Policy header of every HTML answer of the page scheme.
    std::string content_security_policy;
    // The default icon of every window of the application (none when unusable).
    WindowIcon icon;
    // Where ".window-state.json" is kept; empty: $XDG_CONFIG_HOME (else
    // ~/.config) joined with the application id.
    std::filesystem::path config_folder;
    std::size_t blocking_threads = 8;
    // Put before the reason when the application cannot be built (no display, …).
    std::string startup_failure_prefix;
    bool developer_extras = false;  // the web inspector; never in release builds

    // Row by row what the start-up registers (each may be empty).
    std::function<void(Shell&)> on_second_instance;  // default: bring the window forward
    AsyncSchemeHandler asset_scheme;                 // empty: every request answers 404
    CommandHandler commands;                         // empty: every command is unknown
    SetupHook setup;
    RunEventHandler on_run_event;

    // For tests: called once the page has finished loading in the window.
    std::function<void(Shell&)> on_page_loaded;
};

class Shell {
public:
    // Runs the application until it ends and returns the process's exit status.
    // A second instance hands its arguments and working folder to the first
    // over D-Bus and returns 0 without a window. Fails (status 1, with the
    // reason on standard error) when GTK cannot start or the config is unusable.
    static int run(ShellConfig config, int argc, char** argv);

    // The window of that label, or none before it exists or for another label.
    GtkWindow* window(std::string_view label) const;
    WebKitWebView* web_view() const;

    // Asks the window, in this order, to leave the minimised state, to show and
    // to take the focus; each request stands on its own. Nothing without window.
    void bring_forward();

    // Sends the event to every listener of the page, from any thread: the
    // payload goes to the page as data (JSON text parsed there), never as script.
    void emit(std::string_view event, const json::JsonValue& payload);

    BlockingPool& blocking_pool();

    // Ends the event loop (windows close, the state is saved, then RunEvent::exit).
    void quit();

    // The file where the window's state is kept.
    std::filesystem::path window_state_file() const;

    // How many navigations the view refused so far (any thread).
    std::uint64_t refused_navigations() const;

    struct Runtime;
    explicit Shell(Runtime& runtime) : runtime_(runtime) {}

private:
    Runtime& runtime_;
};

}  // namespace korvendil::main::platform
