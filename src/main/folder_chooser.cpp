/*
 * Shows a native folder picker without blocking its caller and delivers the result through a
 * promise. A request is posted to the main thread, where the dialog is created, listed among the
 * open ones and shown. The user's response and a cancel at quit both end in the same closing step,
 * which unlists the dialog, releases it and fulfils the promise. The list has no lock, so
 * everything after the posting step must run on the main thread.
 */
#include "main/folder_chooser.hpp"

#include <cstdlib>
#include <vector>
#include <gtk/gtk.h>

#include "text/utf8.hpp"
#include "main/platform/main_thread.hpp"

namespace korvendil::main {

FolderChooserLabels folder_chooser_labels(bool french) {
    if (french) return {"Dossier de la bibliothèque KORVENDIL", "Choisir", "Annuler"};
    return {"KORVENDIL library folder", "Select", "Cancel"};
}

GtkFileChooserNative* make_folder_chooser(GtkWindow* parent, bool french) {
    FolderChooserLabels labels = folder_chooser_labels(french);
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(labels.title, parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                                                labels.accept, labels.cancel);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    return chooser;
}

FolderChoice folder_choice_from_filename(const char* filename) {
    // A null name is not an error: it gives the same empty choice as a cancel.
    if (filename == nullptr) return std::optional<std::string>{};
    std::string path(filename);
    if (!text::is_valid_utf8(path))
        return fail(ErrorKind::invalid_path, "le chemin du dossier choisi n'est pas un texte UTF-8 valide");
    return std::optional<std::string>(std::move(path));
}

namespace {

// A dialog shown and not answered yet. Main thread only.
struct OpenChooser {
    GtkFileChooserNative* chooser;
    std::promise<FolderChoice> answer;
};

std::vector<OpenChooser*>& open_choosers() {
    static std::vector<OpenChooser*> open;
    return open;
}

// Takes ownership of `open` and frees it. Unlisting comes first, so `cancel_folder_choices` cannot
// meet the record again.
void answer_and_close(OpenChooser* open, FolderChoice choice) {
    std::erase(open_choosers(), open);
    // The handler is found by its data pointer and removed before the record is freed, so no later
    // response can reach a dangling pointer.
    g_signal_handlers_disconnect_by_data(open->chooser, open);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(open->chooser));
    // Destroying a native dialog does not release the reference its constructor returned, so that
    // is dropped here.
    g_object_unref(open->chooser);
    try {
        open->answer.set_value(std::move(choice));
    } catch (const std::future_error&) {
        // answered already: nothing to do
    }
    delete open;
}

void on_chooser_response(GtkNativeDialog*, gint response, gpointer data) {
    auto* open = static_cast<OpenChooser*>(data);
    // Every response but an accept keeps this empty choice.
    FolderChoice choice = std::optional<std::string>{};
    if (response == GTK_RESPONSE_ACCEPT) {
        char* filename = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(open->chooser));
        choice = folder_choice_from_filename(filename);
        g_free(filename);
    }
    answer_and_close(open, std::move(choice));
}

}  // namespace

void choose_folder_dialog(FolderRequest request) {
    // GTK must have been set up on this thread; anything else is a programming fault.
    if (gdk_display_get_default() == nullptr) std::abort();
    GtkWindow* parent = request.parent != nullptr && GTK_IS_WINDOW(request.parent) ? request.parent : nullptr;
    // Shown without a loop of its own, so that the application's loop, and a
    // request to quit it, go on while the dialog is open.
    auto* open = new OpenChooser{make_folder_chooser(parent, request.french), std::move(request.answer)};
    // Listing and connecting come before showing, so the dialog can be answered or cancelled as
    // soon as it is visible.
    open_choosers().push_back(open);
    g_signal_connect(open->chooser, "response", G_CALLBACK(on_chooser_response), open);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(open->chooser));
}

void cancel_folder_choices() {
    while (!open_choosers().empty()) answer_and_close(open_choosers().back(), std::optional<std::string>{});
}

std::future<FolderChoice> request_folder_choice(std::function<GtkWindow*()> parent_lookup, bool french) {
    // A promise cannot be copied; holding the request through a shared pointer keeps the lambda
    // below copyable.
    auto request = std::make_shared<FolderRequest>();
    request->french = french;
    // Taken before posting, because the posted job moves the promise away.
    auto future = request->answer.get_future();
    platform::post_to_main_thread([request, parent_lookup = std::move(parent_lookup)] {
        request->parent = parent_lookup ? parent_lookup() : nullptr;
        choose_folder_dialog(std::move(*request));
    });
    return future;
}

}  // namespace korvendil::main
