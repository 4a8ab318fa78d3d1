// Window "main": its icon, and its state between runs. The size and position
// are taken from the window while it is in its normal state, so that a
// maximised or fullscreen window comes back to its last normal geometry when it
// leaves that state after a restart.
#include "log/log.hpp"
#include "main/platform/internal/runtime.hpp"

namespace korvendil::main::platform {

namespace {

void capture_geometry(Shell::Runtime& runtime) {
    GtkWindow* window = runtime.window;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk != nullptr) {
        GdkWindowState flags = gdk_window_get_state(gdk);
        runtime.tracked.maximized = (flags & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        runtime.tracked.fullscreen = (flags & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        if (flags & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_ICONIFIED)) return;
    }
    int width = 0, height = 0, x = 0, y = 0;
    gtk_window_get_size(window, &width, &height);
    gtk_window_get_position(window, &x, &y);
    if (width > 0 && height > 0) {
        runtime.tracked.width = width;
        runtime.tracked.height = height;
    }
    runtime.tracked.x = x;
    runtime.tracked.y = y;
}

gboolean on_configure(GtkWidget*, GdkEvent*, gpointer data) {
    capture_geometry(*static_cast<Shell::Runtime*>(data));
    return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto& runtime = *static_cast<Shell::Runtime*>(data);
    runtime.tracked.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    runtime.tracked.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    return FALSE;
}

}  // namespace

void apply_window_icon(Shell::Runtime& runtime) {
    const WindowIcon& icon = runtime.config.icon;
    if (!icon.usable()) return;
    // The pixels are static: the picture borrows them.
    GBytes* pixels = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* picture =
        gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
    g_bytes_unref(pixels);
    // The default of every window the application opens (the folder chooser's
    // too); the window manager gets it as _NET_WM_ICON.
    gtk_window_set_default_icon(picture);
    g_object_unref(picture);
}

void apply_window_state(Shell::Runtime& runtime) {
    const WindowSettings& settings = runtime.config.window;
    GtkWindow* window = runtime.window;
    GdkGeometry hints{};
    hints.min_width = settings.min_width;
    hints.min_height = settings.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);

    runtime.tracked = WindowState{settings.width, settings.height};
    auto saved = read_window_state(runtime.state_file, settings.label);
    if (!saved) {
        gtk_window_set_default_size(window, settings.width, settings.height);
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
        return;
    }
    runtime.tracked = *saved;
    gtk_window_set_default_size(window, std::max(saved->width, settings.min_width),
                                std::max(saved->height, settings.min_height));
    if (saved->x && saved->y) gtk_window_move(window, *saved->x, *saved->y);
    gtk_window_set_decorated(window, saved->decorated);
    if (saved->maximized) gtk_window_maximize(window);
    if (saved->fullscreen) gtk_window_fullscreen(window);
    // A window saved as hidden still shows at start: the launcher has no other
    // way to be seen. Only "visible" can turn showing on, never off.
}

void track_window_state(Shell::Runtime& runtime) {
    g_signal_connect(runtime.window, "configure-event", G_CALLBACK(on_configure), &runtime);
    g_signal_connect(runtime.window, "window-state-event", G_CALLBACK(on_window_state), &runtime);
}

void save_window_state(Shell::Runtime& runtime) {
    if (runtime.window == nullptr) return;
    capture_geometry(runtime);
    runtime.tracked.visible = gtk_widget_get_visible(GTK_WIDGET(runtime.window));
    runtime.tracked.decorated = gtk_window_get_decorated(runtime.window);
    auto written = write_window_state(runtime.state_file, runtime.config.window.label, runtime.tracked);
    if (!written) log::warning("korvendil", "état de la fenêtre non enregistré : {}", errors::format_core_error(written.error()));
}

}  // namespace korvendil::main::platform
