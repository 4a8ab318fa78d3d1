/*
 * `restart_launcher` is a one-way path: once the exit steps have run, it either becomes the new
 * program or ends the process with status 1. Failing to release the name or to read the arguments
 * does not stop it. Exec discards this process's memory without running destructors, so what must
 * be kept has to be written out before it.
 */
#include "updater/restart.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gio/gio.h>

#include "fsutil/fd.hpp"
#include "log/log.hpp"
#include "main/app_state.hpp"
#include "main/exit_handler.hpp"
#include "main/file_logger.hpp"
#include "updater/update_flow.hpp"

extern char** environ;

namespace korvendil::updater {

IoResult<std::vector<std::string>> read_command_line(const std::filesystem::path& file) {
    auto fd = TRY(fsutil::open_fd(file.c_str(), O_RDONLY | O_CLOEXEC));
    std::string text;
    char buffer[4096];
    for (;;) {
        // A short read marks the end; a text of exactly 4096 bytes takes a second read that
        // returns 0.
        auto got = TRY(fsutil::read_full(fd.get(), buffer, sizeof buffer));
        text.append(buffer, got);
        if (got < sizeof buffer) break;
    }
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < text.size()) {
        // Splitting "a\0\0b\0" gives "a", "" and "b": empty arguments are kept, and the closing
        // zero adds none.
        auto end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        arguments.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

void release_single_instance_name() {
    GApplication* application = g_application_get_default();
    if (application == nullptr) return;
    GDBusConnection* bus = g_application_get_dbus_connection(application);
    const char* name = g_application_get_application_id(application);
    if (bus == nullptr || name == nullptr) return;
    // Waits for the reply, at most 2000 ms, so that the name is normally free before the exec. A
    // failure gives null and is let pass.
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", name),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
}

void restart_launcher(const std::filesystem::path& program) {
    main::run_exit_steps(main::managed_state().get<main::AppState>());
    release_single_instance_name();
    auto arguments = read_command_line();
    std::vector<std::string> argv_text = arguments ? std::move(*arguments) : std::vector<std::string>{program.string()};
    // Keeps a program name in first place even when the file was read but empty.
    if (argv_text.empty()) argv_text.push_back(program.string());
    std::vector<char*> argv;
    // These pointers lead into `argv_text`, which must stay unchanged until the exec.
    for (auto& argument : argv_text) argv.push_back(argument.data());
    argv.push_back(nullptr);
    main::flush_installed_logger();
    ::execve(program.c_str(), argv.data(), environ);
    // Reached only when execve has failed, as it does not return on success.
    log::error(kUpdaterLogTarget, "redémarrage impossible : {}",
               errors::io_error_description(errors::IoError::last_os_error()));
    // _exit skips exit handlers and destructors, so the error line is flushed by hand.
    main::flush_installed_logger();
    ::_exit(1);
}

}  // namespace korvendil::updater
