// The native folder dialog that picks the library folder. GTK is used only on
// the main thread: a command on a blocking-pool thread posts the request there
// with `request_folder_choice` and waits on the returned future.
#pragma once

#include <future>
#include <optional>
#include <string>

#include "errors/result.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkFileChooserNative GtkFileChooserNative;

namespace korvendil::main {

// The chosen folder's path, none when the dialog was cancelled or closed, or
// `invalid_path` when the path is not valid UTF-8 (it is refused, never
// converted: a lossy text would name another folder).
using FolderChoice = Result<std::optional<std::string>>;

struct FolderRequest {
    GtkWindow* parent = nullptr;  // window "main", when it exists
    bool french = true;           // the labels' language, decided by the caller
    std::promise<FolderChoice> answer;
};

// Labels by flag: title, accept and cancel button.
struct FolderChooserLabels {
    const char* title;
    const char* accept;
    const char* cancel;
};
FolderChooserLabels folder_chooser_labels(bool french);

// The modal select-folder chooser with those labels (not yet shown).
GtkFileChooserNative* make_folder_chooser(GtkWindow* parent, bool french);

// The answer for the file name GTK gave on acceptance (none: no file name).
FolderChoice folder_choice_from_filename(const char* filename);

// Main thread: shows the dialog; its answer is sent when the user answers
// (dropped when nobody waits).
void choose_folder_dialog(FolderRequest request);

// Main thread: closes every dialog still open, each answered as a cancel
// (the application is quitting).
void cancel_folder_choices();

// Any thread but the main one: posts the dialog to the main thread, over the
// window `parent_lookup` gives there (may give none).
std::future<FolderChoice> request_folder_choice(std::function<GtkWindow*()> parent_lookup, bool french);

}  // namespace korvendil::main
