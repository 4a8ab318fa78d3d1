// The one global logger. Every module logs through it under its own target
// ("korvendil_core::store", "korvendil_core::telemetry", …). Records of level
// error, warning and info whose target starts with "korvendil" are kept and
// handed to the installed sink; the rest are dropped. Without a sink nothing
// is written.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace korvendil::log {

enum class LogLevel { error, warning, info, debug };

struct LogRecord {
    LogLevel level;
    std::string target;
    std::string message;
};

using LogSink = std::function<void(const LogRecord&)>;

// "ERROR", "WARN", "INFO" or "DEBUG".
const char* log_level_name(LogLevel level);

// Installs the sink that receives every kept record (none: drop everything).
// Returns the sink it replaces.
LogSink set_log_sink(LogSink sink);

// Whether a record of this level and target would be kept.
bool log_enabled(LogLevel level, std::string_view target);

void log_message(LogLevel level, std::string_view target, std::string_view message);

template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    if (log_enabled(LogLevel::error, target)) log_message(LogLevel::error, target, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void warning(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    if (log_enabled(LogLevel::warning, target)) log_message(LogLevel::warning, target, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    if (log_enabled(LogLevel::info, target)) log_message(LogLevel::info, target, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    if (log_enabled(LogLevel::debug, target)) log_message(LogLevel::debug, target, fmt::format(f, std::forward<Args>(args)...));
}

// For tests: installs a sink that keeps every kept record while it lives, and
// puts the previous sink back when it goes.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> records() const;
    // True when a kept record of this level contains `needle`.
    bool contains(LogLevel level, std::string_view needle) const;

private:
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
    LogSink previous_;
};

}  // namespace korvendil::log
