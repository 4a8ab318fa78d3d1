/*
 * Appends filtered log records to a file and rotates it by size. Installing a logger makes it the
 * process-wide sink, through which records reach log_to_file on the thread that logs. One mutex
 * covers the size check, rotation, opening and writing, so lines do not mix and the descriptor
 * does not change during a write. The file is opened by the first record that passes the filter.
 */
#include "main/file_logger.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "clock/clock.hpp"

namespace korvendil::main {

namespace {

// Owner only: the log names the player's games and folders. (The logs folder
// itself is created by the setup step.)
constexpr mode_t kLogFileMode = 0600;

// Matched as a prefix, so targets such as "korvendil_core::engine::live_impl" pass too.
constexpr std::string_view kTargetPrefix = "korvendil";

// A write may take only part of the bytes; the loop goes on with the rest and retries when a
// signal interrupts it.
void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a write error loses the line
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string format_line(std::uint64_t now, const log::LogRecord& record) {
    std::string line = clock::format_rfc3339_utc(now);
    line += ' ';
    std::string_view level = log::log_level_name(record.level);
    line += level;
    // The size test keeps the unsigned subtraction from wrapping for names longer than five;
    // "WARN" gets one space.
    line.append(level.size() < 5 ? 5 - level.size() : 0, ' ');
    line += ' ';
    line += record.message;
    line += '\n';
    return line;
}

}  // namespace

std::string log_file_name(unsigned index) {
    if (index == 0) return "launcher.log";
    return "launcher." + std::to_string(index) + ".log";
}

FileLogger::FileLogger(std::filesystem::path logs_folder, std::function<std::uint64_t()> now)
    : folder_(std::move(logs_folder)), now_(now ? std::move(now) : std::function<std::uint64_t()>(clock::now_unix_seconds)) {}

FileLogger::~FileLogger() {
    if (fd_ >= 0) ::close(fd_);
}

bool FileLogger::log_enabled(log::LogLevel level, std::string_view) { return level != log::LogLevel::debug; }

void FileLogger::log_to_file(const log::LogRecord& record) {
    if (!log_enabled(record.level, record.target) || !record.target.starts_with(kTargetPrefix)) return;
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) {
        // The size is checked before writing, so a file of exactly 2097152 bytes still takes
        // another line and rotates at the next record.
        struct stat st{};
        if (::fstat(fd_, &st) == 0 && static_cast<std::uint64_t>(st.st_size) > kLogRotateBytes) rotate();
    }
    if (fd_ < 0) {
        std::string path = (folder_ / log_file_name(0)).string();
        fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kLogFileMode);
        if (fd_ < 0) return;
    }
    write_all(fd_, format_line(now_(), record));
}

void FileLogger::flush_log() { std::lock_guard lock(mutex_); }

// Call with mutex_ held and the file open; the cleared descriptor makes log_to_file open a new
// file.
void FileLogger::rotate() {
    ::close(fd_);
    fd_ = -1;
    // Goes from oldest to newest so that no copy is overwritten before it has moved: 3 replaces 4,
    // then 2 becomes 3, 1 becomes 2, and the current file becomes 1.
    for (unsigned to = kLogCopies; to >= 1; --to) {
        std::string from_path = (folder_ / log_file_name(to - 1)).string();
        std::string to_path = (folder_ / log_file_name(to)).string();
        ::rename(from_path.c_str(), to_path.c_str());  // a missing copy is skipped
    }
}

namespace {

std::atomic<FileLogger*> g_installed{nullptr};

}  // namespace

bool install_file_logger(const std::filesystem::path& logs_folder) {
    // Never freed: threads may log until the process ends.
    auto* logger = new FileLogger(logs_folder);
    FileLogger* expected = nullptr;
    // The exchange lets one caller win even when several install at once; a loser deletes its
    // logger before any sink refers to it.
    if (!g_installed.compare_exchange_strong(expected, logger)) {
        delete logger;
        return false;
    }
    log::set_log_sink([logger](const log::LogRecord& record) { logger->log_to_file(record); });
    return true;
}

void flush_installed_logger() {
    if (FileLogger* logger = g_installed.load()) logger->flush_log();
}

}  // namespace korvendil::main
