// The window tests' program: runs the launcher's shell with the test page and
// a few test commands, and prints one line per check ("PASS name" or
// "FAIL name detail"). Exit status 0 when every check passed.
//
//   shell_probe page <scenario>        the page runs the scenario (bridge, csp, isolation)
//   shell_probe single-instance        minimises the window, starts a second launch,
//                                      checks that the window comes back
//   shell_probe second [args...]       a second launch (ends at once through D-Bus)
//   shell_probe state-save W H X Y     resizes and moves the window, then quits
//   shell_probe state-check W H        checks the window's size at start
//   shell_probe signal                 SIGTERM ends the run through the run events
//   shell_probe chooser <folder>       the folder chooser, cancelled and answered
//
// KV_SHELL_SCREENSHOT names a PNG file for a picture of the window at the end
// of the page scenarios.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "errors/core_error.hpp"
#include "json/json.hpp"
#include "main/app_context.hpp"
#include "main/folder_chooser.hpp"
#include "main/platform/asset_table.hpp"
#include "main/platform/main_thread.hpp"
#include "main/platform/shell.hpp"
#include "main/run_app.hpp"

namespace korvendil::shell_probe {
const main::platform::AssetTable& probe_assets();
}

namespace {

using namespace korvendil;
using main::platform::ReplyChannel;
using main::platform::Shell;

std::atomic<int> g_failures{0};
std::atomic<int> g_checks{0};
std::atomic<std::uint64_t> g_calls{0};

void check(const std::string& name, bool ok, const std::string& detail = {}) {
    ++g_checks;
    if (!ok) ++g_failures;
    std::printf("%s %s%s%s\n", ok ? "PASS" : "FAIL", name.c_str(), detail.empty() ? "" : " ", detail.c_str());
    std::fflush(stdout);
}

void finish(Shell& shell) {
    if (g_checks == 0) check("ran-checks", false, "no check ran");
    shell.quit();
}

// A picture of what the view shows, then the end of the run.
void take_screenshot_and_finish(Shell& shell) {
    static std::string path;
    const char* wanted = std::getenv("KV_SHELL_SCREENSHOT");
    if (wanted == nullptr || shell.web_view() == nullptr) return finish(shell);
    path = wanted;
    webkit_web_view_get_snapshot(
        shell.web_view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            GError* error = nullptr;
            cairo_surface_t* picture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
            bool saved = picture != nullptr && cairo_surface_write_to_png(picture, path.c_str()) == CAIRO_STATUS_SUCCESS;
            check("screenshot", saved, error ? error->message : path);
            if (picture) cairo_surface_destroy(picture);
            if (error) g_error_free(error);
            finish(*static_cast<Shell*>(data));
        },
        &shell);
}

std::uint64_t uint_arg(const json::JsonValue& args, std::string_view key) {
    const json::JsonValue* v = json::get_json_field(args, key);
    return v && v->as_uint() ? *v->as_uint() : 0;
}

// The test commands, run on the blocking pool.
main::platform::CommandHandler test_commands(Shell*& shell) {
    return [&shell](std::string name, json::JsonValue args, ReplyChannel reply) {
        ++g_calls;
        if (name == "echo") {
            if (auto ms = uint_arg(args, "delay_ms")) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            const json::JsonValue* value = json::get_json_field(args, "value");
            return reply.resolve(value ? *value : json::json_null());
        }
        if (name == "fail") return reply.reject(errors::make_core_error(errors::ErrorKind::busy, "occupé : essai"));
        if (name == "fault") throw std::runtime_error("panne d'essai");
        if (name == "emit") {
            auto event = json::copy_json_str(args, "event").value_or("");
            const json::JsonValue* payload = json::get_json_field(args, "payload");
            shell->emit(event, payload ? *payload : json::json_null());
            return reply.resolve(json::json_null());
        }
        if (name == "calls_seen") return reply.resolve(json::json_uint(g_calls.load()));
        if (name == "navigations_refused") return reply.resolve(json::json_uint(shell->refused_navigations()));
        if (name == "report") {
            const json::JsonValue* ok = json::get_json_field(args, "ok");
            check(json::copy_json_str(args, "name").value_or("?"), ok && ok->as_bool() && *ok->as_bool(),
                  json::copy_json_str(args, "detail").value_or(""));
            return reply.resolve(json::json_null());
        }
        if (name == "done") {
            main::platform::post_to_main_thread([&shell] { take_screenshot_and_finish(*shell); });
            return reply.resolve(json::json_null());
        }
        main::platform::reject_unknown_command(reply, name);
    };
}

// A 1x1 PNG for the image checks of the policy.
const unsigned char kPixel[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
                                0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f,
                                0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
                                0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00,
                                0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

void serve_test_asset(std::string path, main::platform::SchemeResponder responder) {
    // Answered from another thread, as the image scheme does.
    std::thread([path = std::move(path), responder] {
        main::platform::SchemeResponse response;
        std::string image = "/";
        for (int i = 0; i < 32; ++i) image += "ab";
        if (path == image) {
            response.status = 200;
            response.content_type = "image/png";
            response.body.assign(reinterpret_cast<const char*>(kPixel), sizeof kPixel);
        } else if (path == "/frame.html") {
            response.status = 200;
            response.content_type = "text/html";
            response.body = "<!doctype html><p>ailleurs</p>";
        }
        responder.respond(std::move(response));
    }).detach();
}

main::platform::ShellConfig base_config(const main::AppContext& context) {
    main::platform::ShellConfig config = main::shell_config_for(context, main::RunAppParts{});
    config.asset_scheme = serve_test_asset;
    return config;
}

int run_page(const main::AppContext& context, const std::string& scenario, int argc, char** argv) {
    static Shell* shell = nullptr;
    auto config = base_config(context);
    config.window.address = "index.html#" + scenario;
    config.commands = test_commands(shell);
    config.setup = [](Shell& s) -> std::optional<std::string> {
        shell = &s;
        return std::nullopt;
    };
    // A page that never finishes its scenario fails the test instead of hanging it.
    g_timeout_add_seconds(40, [](gpointer) -> gboolean {
        check("scenario-finished", false, "time-out");
        if (shell) shell->quit();
        return G_SOURCE_REMOVE;
    }, nullptr);
    int status = Shell::run(std::move(config), argc, argv);
    return status != 0 ? status : (g_failures == 0 ? 0 : 1);
}

bool wait_for(std::function<bool()> condition, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool iconified(Shell& shell) {
    GtkWindow* window = shell.window("main");
    GdkWindow* gdk = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
    return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

int run_single_instance(const main::AppContext& context, const char* self, int argc, char** argv) {
    auto config = base_config(context);
    config.window.address = "index.html#idle";
    static std::string program = self;
    config.on_page_loaded = [](Shell& shell) {
        static bool once = false;
        if (once) return;
        once = true;
        gtk_window_iconify(shell.window("main"));
        check("window-minimised", wait_for([&] { return iconified(shell); }, 5000));

        gchar* out = nullptr;
        gint status = -1;
        GError* error = nullptr;
        std::string command = program + " second --ignored-option some/path";
        gchar** args = nullptr;
        g_shell_parse_argv(command.c_str(), nullptr, &args, nullptr);
        // The second launch blocks until the first instance has answered, so it
        // runs on a thread while this loop keeps serving D-Bus.
        std::atomic<bool> ended{false};
        std::thread second([&] {
            g_spawn_sync(nullptr, args, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, nullptr, &status, &error);
            ended = true;
        });
        bool finished = wait_for([&] { return ended.load(); }, 15000);
        second.join();
        g_strfreev(args);
        check("second-launch-ended", finished && error == nullptr && g_spawn_check_wait_status(status, nullptr),
              error ? error->message : "");
        std::string printed = out ? out : "";
        check("second-launch-made-no-window", printed.find("remote") != std::string::npos &&
                                                  printed.find("window") == std::string::npos, printed);
        g_free(out);
        if (error) g_error_free(error);
        check("window-restored", wait_for([&] { return !iconified(shell); }, 5000));
        GtkWindow* window = shell.window("main");
        check("window-visible", window && gtk_widget_get_visible(GTK_WIDGET(window)));
        shell.quit();
    };
    int status = Shell::run(std::move(config), argc, argv);
    return status != 0 ? status : (g_failures == 0 ? 0 : 1);
}

int run_second(const main::AppContext& context, int argc, char** argv) {
    auto config = base_config(context);
    config.setup = [](Shell&) -> std::optional<std::string> {
        std::printf("window made by the second launch\n");
        return std::nullopt;
    };
    int status = Shell::run(std::move(config), argc, argv);
    std::printf("remote status %d\n", status);
    return status;
}

int run_state_save(const main::AppContext& context, int w, int h, int x, int y, int argc, char** argv) {
    static int sw, sh, sx, sy;
    sw = w, sh = h, sx = x, sy = y;
    auto config = base_config(context);
    config.window.address = "index.html#idle";
    config.on_page_loaded = [](Shell& shell) {
        GtkWindow* window = shell.window("main");
        gtk_window_resize(window, sw, sh);
        gtk_window_move(window, sx, sy);
        bool settled = wait_for([&] {
            int cw = 0, ch = 0;
            gtk_window_get_size(window, &cw, &ch);
            return cw == sw && ch == sh;
        }, 5000);
        wait_for([] { return false; }, 300);  // lets the last configure event arrive
        check("window-resized", settled);
        shell.quit();
    };
    return Shell::run(std::move(config), argc, argv) == 0 && g_failures == 0 ? 0 : 1;
}

int run_state_check(const main::AppContext& context, int w, int h, int argc, char** argv) {
    static int ew, eh;
    ew = w, eh = h;
    auto config = base_config(context);
    config.window.address = "index.html#idle";
    config.on_page_loaded = [](Shell& shell) {
        int cw = 0, ch = 0;
        gtk_window_get_size(shell.window("main"), &cw, &ch);
        check("window-size", cw == ew && ch == eh, std::to_string(cw) + "x" + std::to_string(ch));
        shell.quit();
    };
    return Shell::run(std::move(config), argc, argv) == 0 && g_failures == 0 ? 0 : 1;
}

// SIGTERM reaches the run events: exit requested, then exit, with the window's
// state saved on the way.
int run_signal(const main::AppContext& context, int argc, char** argv) {
    static std::vector<main::platform::RunEvent> events;
    auto config = base_config(context);
    config.window.address = "index.html#idle";
    config.on_run_event = [](main::platform::RunEvent event) { events.push_back(event); };
    config.on_page_loaded = [](Shell&) { ::kill(::getpid(), SIGTERM); };
    std::filesystem::path state_file;
    config.setup = [&state_file](Shell& shell) -> std::optional<std::string> {
        state_file = shell.window_state_file();
        return std::nullopt;
    };
    int status = Shell::run(std::move(config), argc, argv);
    using main::platform::RunEvent;
    check("run-events", events == std::vector<RunEvent>{RunEvent::exit_requested, RunEvent::exit},
          std::to_string(events.size()));
    check("state-saved-at-exit", std::filesystem::exists(state_file), state_file.string());
    return status == 0 && g_failures == 0 ? 0 : 1;
}

GtkWidget* open_chooser_dialog() {
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* w = windows; w != nullptr; w = w->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) found = GTK_WIDGET(w->data);
    g_list_free(windows);
    return found;
}

// The folder chooser run for real (GTK's own dialog when no desktop portal
// answers), answered by the test as a person would: cancel, then a choice.
int run_chooser(const main::AppContext& context, const char* folder, int argc, char** argv) {
    static std::string chosen_folder = folder;
    auto config = base_config(context);
    config.window.address = "index.html#idle";
    config.on_page_loaded = [](Shell& shell) {
        for (bool french : {true, false}) {
            GtkFileChooserNative* chooser = main::make_folder_chooser(shell.window("main"), french);
            auto labels = main::folder_chooser_labels(french);
            check(french ? "labels-fr" : "labels-en",
                  std::string(gtk_native_dialog_get_title(GTK_NATIVE_DIALOG(chooser))) == labels.title &&
                      std::string(gtk_file_chooser_native_get_accept_label(chooser)) == labels.accept &&
                      std::string(gtk_file_chooser_native_get_cancel_label(chooser)) == labels.cancel &&
                      gtk_native_dialog_get_modal(GTK_NATIVE_DIALOG(chooser)) &&
                      gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)) == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
            g_object_unref(chooser);
        }
        struct Step {
            const char* name;
            bool accept;
            GtkWindow* parent;
            bool by_exit = false;  // the application quits while the dialog is open
        };
        for (Step step : {Step{"cancel-answers-none", false, shell.window("main")},
                          Step{"choice-answers-path", true, shell.window("main")},
                          Step{"no-parent-still-opens", false, nullptr},
                          Step{"exit-closes-open-dialog", false, shell.window("main"), true}}) {
            // The answer comes from a timer in the application's loop, as a
            // person's click would.
            static Step current;
            static bool shown;
            current = step;
            shown = false;
            static int ticks;
            ticks = 0;
            g_timeout_add(50, [](gpointer) -> gboolean {
                GtkWidget* dialog = open_chooser_dialog();
                if (dialog == nullptr) return G_SOURCE_CONTINUE;
                shown = true;
                // The dialog reads folders in the background: choose, then give it time.
                if (current.accept && ticks == 0)
                    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), chosen_folder.c_str());
                if (current.accept && ++ticks < 20) return G_SOURCE_CONTINUE;
                if (current.by_exit) {
                    main::cancel_folder_choices();
                    return G_SOURCE_REMOVE;
                }
                gtk_dialog_response(GTK_DIALOG(dialog), current.accept ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
                return G_SOURCE_REMOVE;
            }, nullptr);
            std::future<main::FolderChoice> answer =
                main::request_folder_choice([parent = step.parent] { return parent; }, true);
            bool answered =
                wait_for([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000);
            if (!answered) {
                check(step.name, false, shown ? "no answer" : "no dialog");
                continue;
            }
            main::FolderChoice choice = answer.get();
            std::string got = choice ? choice->value_or("(none)") : "(error)";
            check(step.name, choice && (step.accept ? *choice == std::optional(chosen_folder) : !choice->has_value()), got);
        }
        check("no-dialog-left", open_chooser_dialog() == nullptr);
        shell.quit();
    };
    int status = Shell::run(std::move(config), argc, argv);
    return status == 0 && g_failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: shell_probe page <scenario> | single-instance | second | state-save | state-check\n");
        return 2;
    }
    auto context = main::build_app_context(korvendil::shell_probe::probe_assets(), main::compiled_build_settings());
    if (!context) return 2;
    std::string mode = argv[1];
    char* shell_argv[] = {argv[0], nullptr};
    int shell_argc = 1;
    int status = 2;
    if (mode == "page" && argc >= 3) status = run_page(*context, argv[2], shell_argc, shell_argv);
    else if (mode == "single-instance") status = run_single_instance(*context, argv[0], shell_argc, shell_argv);
    else if (mode == "second") status = run_second(*context, argc - 1, argv + 1);
    else if (mode == "state-save" && argc >= 6)
        status = run_state_save(*context, std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                                shell_argc, shell_argv);
    else if (mode == "signal") status = run_signal(*context, shell_argc, shell_argv);
    else if (mode == "chooser" && argc >= 3) status = run_chooser(*context, argv[2], shell_argc, shell_argv);
    else if (mode == "state-check" && argc >= 4)
        status = run_state_check(*context, std::atoi(argv[2]), std::atoi(argv[3]), shell_argc, shell_argv);
    std::fflush(nullptr);
    _exit(status);
}
