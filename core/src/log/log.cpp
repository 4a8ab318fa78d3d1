/*
 * Hands log records to one process-wide sink behind a reader-writer lock. Logging threads share
 * the lock while they call the sink; replacing the sink takes it alone and so waits for running
 * calls. LogCapture swaps itself in and out this way.
 */
#include "log/log.hpp"

#include <memory>
#include <shared_mutex>

namespace korvendil::log {

namespace {

std::shared_mutex g_sink_mutex;
LogSink g_sink;

}  // namespace

const char* log_level_name(LogLevel level) {
    switch (level) {
        case LogLevel::error: return "ERROR";
        case LogLevel::warning: return "WARN";
        case LogLevel::info: return "INFO";
        case LogLevel::debug: return "DEBUG";
    }
    return "INFO";
}

LogSink set_log_sink(LogSink sink) {
    std::unique_lock lock(g_sink_mutex);
    std::swap(g_sink, sink);
    return sink;
}

bool log_enabled(LogLevel level, std::string_view target) {
    return level != LogLevel::debug && target.starts_with("korvendil");
}

void log_message(LogLevel level, std::string_view target, std::string_view message) {
    if (!log_enabled(level, target)) return;
    std::shared_lock lock(g_sink_mutex);
    // The sink runs under the shared lock, on several threads at once if they log together, and
    // must not call set_log_sink, which would deadlock.
    if (g_sink) g_sink(LogRecord{level, std::string(target), std::string(message)});
}

LogCapture::LogCapture() {
    previous_ = set_log_sink([this](const LogRecord& r) {
        std::lock_guard lock(mutex_);
        records_.push_back(r);
    });
}

// After the swap no thread is inside the lambda, so the members it uses can go. Nested captures
// must end in reverse order of creation.
LogCapture::~LogCapture() { set_log_sink(std::move(previous_)); }

std::vector<LogRecord> LogCapture::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

bool LogCapture::contains(LogLevel level, std::string_view needle) const {
    std::lock_guard lock(mutex_);
    for (const auto& r : records_)
        if (r.level == level && r.message.find(needle) != std::string::npos) return true;
    return false;
}

}  // namespace korvendil::log
