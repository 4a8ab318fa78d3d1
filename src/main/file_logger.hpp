// The launcher's log file: records of level error, warning and info whose
// target begins with "korvendil" are appended as lines to "launcher.log" in the
// logs folder, written straight through (no buffer). Beyond 2 MiB the file
// rotates into launcher.1.log (newest) to launcher.4.log (oldest). The logger
// never fails and never writes to the terminal.
//
// Line: "2026-03-30T01:00:00Z WARN  message" (UTC time, level left-aligned in
// five columns, message); the target is not written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "log/log.hpp"

namespace korvendil::main {

inline constexpr std::uint64_t kLogRotateBytes = 2097152;
inline constexpr unsigned kLogCopies = 4;

// "launcher.log" for 0, "launcher.<n>.log" for 1 to 4.
std::string log_file_name(unsigned index);

class FileLogger {
public:
    // `now` gives unix seconds (the wall clock by default).
    explicit FileLogger(std::filesystem::path logs_folder, std::function<std::uint64_t()> now = {});
    ~FileLogger();
    FileLogger(const FileLogger&) = delete;
    FileLogger& operator=(const FileLogger&) = delete;

    // Error, warning and info: true; debug: false. The target is not looked at.
    static bool log_enabled(log::LogLevel level, std::string_view target);

    // Writes the record when it passes the level and target filter, rotating
    // first when the file is larger than 2 MiB. A record that cannot be written
    // is lost; the next one tries again.
    void log_to_file(const log::LogRecord& record);

    // Lines are written without buffering: this only waits for a write under way.
    void flush_log();

private:
    void rotate();

    std::filesystem::path folder_;
    std::function<std::uint64_t()> now_;
    std::mutex mutex_;
    int fd_ = -1;
};

// Installs a `FileLogger` for the folder as the process's logger, once: false
// (and nothing changed) when one was installed already. The logger lives until
// the process ends.
bool install_file_logger(const std::filesystem::path& logs_folder);

// Flushes the installed logger, if any.
void flush_installed_logger();

}  // namespace korvendil::main
