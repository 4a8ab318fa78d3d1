// The application's life: start-up (GTK, the web context, the schemes and the
// bridge), the window, single instance, the run events and the end.
#include "main/platform/shell.hpp"

#include <cstdio>
#include <glib-unix.h>

#include "log/log.hpp"
#include "main/platform/internal/runtime.hpp"
#include "main/platform/main_thread.hpp"

namespace korvendil::main::platform {

namespace {

// The one runtime of the process; see internal/runtime.hpp for why it is never freed.
Shell::Runtime* g_runtime = nullptr;

// Only an absolute, valid UTF-8 XDG_CONFIG_HOME is used: "/tmp/cfg" with the id "a.b" gives
// "/tmp/cfg/a.b", while a relative "cfg" is ignored and the home folder's .config takes over.
std::filesystem::path default_config_folder(const std::string& application_id) {
    const char* xdg = g_getenv("XDG_CONFIG_HOME");
    std::filesystem::path base;
    if (xdg != nullptr && xdg[0] == '/' && g_utf8_validate(xdg, -1, nullptr)) base = xdg;
    else base = std::filesystem::path(g_get_home_dir()) / ".config";
    return base / application_id;
}

void send_run_event(Shell::Runtime& runtime, RunEvent event) {
    if (runtime.config.on_run_event) runtime.config.on_run_event(event);
}

// GLib calls this from the main loop, not inside the signal handler itself, so it may use GTK.
// quit() destroys the window without a "delete-event", so on_delete does not send exit_requested a
// second time.
gboolean on_exit_signal(gpointer data) {
    auto& runtime = *static_cast<Shell::Runtime*>(data);
    send_run_event(runtime, RunEvent::exit_requested);
    runtime.shell.quit();
    return G_SOURCE_CONTINUE;
}

// The state is saved here because the window still exists; after "destroy" runtime.window is null
// and save_window_state would do nothing. state_saved then keeps quit() from writing it again.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto& runtime = *static_cast<Shell::Runtime*>(data);
    send_run_event(runtime, RunEvent::exit_requested);
    save_window_state(runtime);
    runtime.state_saved = true;
    return FALSE;  // the window closes; with no window left the application ends
}

// Both steps repeat for each later load, so a reload calls on_page_loaded again.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto& runtime = *static_cast<Shell::Runtime*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) forget_listeners(runtime);  // a new document subscribes anew
    if (event == WEBKIT_LOAD_FINISHED && runtime.config.on_page_loaded) runtime.config.on_page_loaded(runtime.shell);
}

void run_setup(Shell::Runtime& runtime) {
    if (runtime.setup_done || !runtime.config.setup) return;
    // Set before the hook is called, so a hook that turns the main loop itself cannot start the
    // setup twice.
    runtime.setup_done = true;
    if (auto error = runtime.config.setup(runtime.shell)) {
        std::fprintf(stderr, "Failed to setup app: %s\n", error->c_str());
        std::fflush(stderr);
        // Leaves the process from inside the loop: Shell::run never returns, and RunEvent::exit is
        // not sent.
        std::exit(1);
    }
}

// Returns a view with a floating reference, which create_window hands over to the window by adding
// the view to it.
WebKitWebView* make_view(Shell::Runtime& runtime) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, runtime.config.developer_extras);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // The context, the content manager and the automation flag can only be given at construction,
    // hence g_object_new instead of setters afterwards.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", runtime.context, "user-content-manager",
                                              runtime.content, "settings", settings, "is-controlled-by-automation",
                                              runtime.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    std::uint32_t rgba = runtime.config.window.background_rgba;
    // Red is the highest byte and alpha the lowest, each scaled to 0..1: 0x05070dff gives 5/255,
    // 7/255, 13/255 and an alpha of 1.
    GdkRGBA background{((rgba >> 24) & 0xff) / 255.0, ((rgba >> 16) & 0xff) / 255.0, ((rgba >> 8) & 0xff) / 255.0,
                       (rgba & 0xff) / 255.0};
    webkit_web_view_set_background_color(view, &background);
    return view;
}

// The order matters: runtime.window is set first because the state helpers read it, and the saved
// size and position are applied before the window is shown.
void create_window(Shell::Runtime& runtime) {
    GtkWidget* window = gtk_application_window_new(runtime.app);
    runtime.window = GTK_WINDOW(window);
    gtk_window_set_title(runtime.window, runtime.config.window.title.c_str());
    gtk_widget_set_name(window, runtime.config.window.label.c_str());
    apply_window_icon(runtime);
    apply_window_state(runtime);
    track_window_state(runtime);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &runtime);
    // Clears both pointers as the window goes, so that window(), web_view(), bring_forward() and
    // quit() see null instead of a destroyed widget.
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto& r = *static_cast<Shell::Runtime*>(data);
                         r.window = nullptr;
                         r.view = nullptr;
                     }),
                     &runtime);

    runtime.view = make_view(runtime);
    // The policies and the load handler are in place before load_uri, so the first page is already
    // covered by them.
    install_page_policies(runtime);
    g_signal_connect(runtime.view, "load-changed", G_CALLBACK(on_load_changed), &runtime);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(runtime.view));
    webkit_web_view_load_uri(runtime.view, runtime.page_address.c_str());
    gtk_widget_show_all(window);
    gtk_window_present(runtime.window);
}

// GApplication emits "startup" only in the first instance, so a second launch never builds a
// context or sets `primary`. The context comes before install_schemes, which registers on it, and
// all of this is done before on_command_line creates the view.
void on_startup(GApplication*, gpointer data) {
    auto& runtime = *static_cast<Shell::Runtime*>(data);
    runtime.primary = true;
    runtime.context = webkit_web_context_new();
    install_automation(runtime);
    runtime.content = webkit_user_content_manager_new();
    install_schemes(runtime);
    install_bridge(runtime);
    g_unix_signal_add(SIGTERM, on_exit_signal, &runtime);
    g_unix_signal_add(SIGINT, on_exit_signal, &runtime);
}

// Every launch reaches the first instance here: its own, and each later one
// with that launch's arguments and working folder (both unread: the launcher
// has no command-line options).
int on_command_line(GApplication*, GApplicationCommandLine*, gpointer data) {
    auto& runtime = *static_cast<Shell::Runtime*>(data);
    // Tests the flag and not the window pointer: the flag stays true after the window closes, so a
    // later launch cannot build a second window. The value returned here becomes the exit status
    // of the launch that sent the command line.
    if (!runtime.window_made) {
        runtime.window_made = true;
        create_window(runtime);
        // The setup step runs once the loop turns, with the window in place.
        post_to_main_thread([&runtime] { run_setup(runtime); });
        return 0;
    }
    if (runtime.config.on_second_instance) runtime.config.on_second_instance(runtime.shell);
    else runtime.shell.bring_forward();
    return 0;
}

}  // namespace

// Checks come first and g_runtime is set only once they pass, so a failed start leaves the shell
// unstarted. From then on `config` has been moved from, and everything reads runtime.config.
int Shell::run(ShellConfig config, int argc, char** argv) {
    if (g_runtime != nullptr) {
        std::fprintf(stderr, "the shell runs once per process\n");
        return 1;
    }
    if (!g_application_id_is_valid(config.application_id.c_str())) {
        std::fprintf(stderr, "%sidentifiant d'application invalide : %s\n", config.startup_failure_prefix.c_str(),
                     config.application_id.c_str());
        return 1;
    }
    // Unlike gtk_init, this reports a missing display by returning false, which leaves room for
    // the prefixed message and status 1.
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "%saffichage indisponible\n", config.startup_failure_prefix.c_str());
        return 1;
    }
    // The window's class is the application id, as the desktop entry's
    // StartupWMClass says, so that the desktop matches the window to its entry
    // whatever name the program was started under.
    gdk_set_program_class(config.application_id.c_str());
    g_runtime = new Runtime{};
    Runtime& runtime = *g_runtime;
    runtime.config = std::move(config);
    runtime.automation = automation_requested(argc, argv);
    runtime.page_address = std::string(kPageOrigin) + "/" + runtime.config.window.address;
    // The default folder is filled in before state_file is derived from it.
    if (runtime.config.config_folder.empty()) runtime.config.config_folder = default_config_folder(runtime.config.application_id);
    runtime.state_file = runtime.config.config_folder / kWindowStateFileName;
    runtime.pool = std::make_unique<BlockingPool>(runtime.config.blocking_threads);

    // With this flag each launch arrives as "command-line" instead of "activate", which is why
    // only that signal is connected.
    runtime.app = gtk_application_new(runtime.config.application_id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
    g_signal_connect(runtime.app, "startup", G_CALLBACK(on_startup), &runtime);
    g_signal_connect(runtime.app, "command-line", G_CALLBACK(on_command_line), &runtime);
    int status = g_application_run(G_APPLICATION(runtime.app), argc, argv);
    // A second launch also gets here after handing over, but its `primary` is still false, so it
    // sends no exit event.
    if (runtime.primary) send_run_event(runtime, RunEvent::exit);
    return status;
}

// Gives null for the right label too, before create_window and after "destroy".
GtkWindow* Shell::window(std::string_view label) const {
    return label == runtime_.config.window.label ? runtime_.window : nullptr;
}

WebKitWebView* Shell::web_view() const { return runtime_.view; }

void Shell::bring_forward() {
    GtkWindow* window = runtime_.window;
    if (window == nullptr) return;
    gtk_window_deiconify(window);
    gtk_widget_show(GTK_WIDGET(window));
    gtk_window_present(window);
}

BlockingPool& Shell::blocking_pool() { return *runtime_.pool; }

// Saving comes before destroying because the size and flags are read from the live window. If
// on_delete has already saved, that step is skipped. Without a window only the loop is ended, so
// calling this again does no harm to the saved state.
void Shell::quit() {
    if (runtime_.window != nullptr && !runtime_.state_saved) {
        save_window_state(runtime_);
        runtime_.state_saved = true;
    }
    if (runtime_.window != nullptr) gtk_widget_destroy(GTK_WIDGET(runtime_.window));
    g_application_quit(G_APPLICATION(runtime_.app));
}

std::filesystem::path Shell::window_state_file() const { return runtime_.state_file; }

std::uint64_t Shell::refused_navigations() const { return runtime_.refused_navigations.load(); }

}  // namespace korvendil::main::platform
