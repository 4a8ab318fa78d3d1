/*
 * Forwards window requests from command threads to the attached shell, and does nothing while none
 * is attached.
 */
#include <gtk/gtk.h>

#include "commands/shell_handle.hpp"
#include "main/platform/main_thread.hpp"
#include "main/platform/shell.hpp"

namespace korvendil::commands {

void PlatformShellHandle::minimize_main_window() {
    main::platform::Shell* shell = shell_.load();
    if (shell == nullptr) return;
    // The window is looked up inside the posted work, on the main thread where GTK belongs, since
    // it may be gone by then.
    main::platform::post_to_main_thread([shell] {
        if (GtkWindow* window = shell->window("main")) gtk_window_iconify(window);
    });
}

std::optional<std::future<main::FolderChoice>> PlatformShellHandle::choose_folder(bool french) {
    main::platform::Shell* shell = shell_.load();
    if (shell == nullptr) return std::nullopt;
    return main::request_folder_choice([shell] { return shell->window("main"); }, french);
}

}  // namespace korvendil::commands
