// What commands use of the shell's application handle: the main window, and
// the folder chooser that must run on the main thread.
#pragma once

#include <atomic>
#include <future>
#include <optional>

#include "main/folder_chooser.hpp"

namespace korvendil::main::platform {
class Shell;
}

namespace korvendil::commands {

class ShellHandle {
public:
    virtual ~ShellHandle() = default;
    // Asks window "main" to minimise; nothing without the window. Any thread.
    virtual void minimize_main_window() = 0;
    // Posts the folder chooser (parented to window "main" when it exists) to
    // the main thread; none when the post cannot be made. Any thread but the main one.
    virtual std::optional<std::future<main::FolderChoice>> choose_folder(bool french) = 0;
};

// The handle of the running shell, attached once the shell runs (its setup
// step); before that, nothing is minimised and no chooser can be posted.
class PlatformShellHandle final : public ShellHandle {
public:
    // `shell` must outlive the handle's use.
    void attach(main::platform::Shell& shell) { shell_.store(&shell); }
    void minimize_main_window() override;
    std::optional<std::future<main::FolderChoice>> choose_folder(bool french) override;

private:
    std::atomic<main::platform::Shell*> shell_{nullptr};
};

}  // namespace korvendil::commands
