// Helpers for engine tests: time moved by hand, a waiter that never blocks,
// a recorder of the events the engine sends, and an engine over a temporary
// config folder with no thread running (a `TestEngine` with these).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "testing/engine/test_engine.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::engine::testing {

// Wall and monotonic time that only move when a test moves them. A wait
// never blocks: it answers at once whether its condition holds and, when it
// does not, counts as a time-out that moves the monotonic clock on.
class ManualTime {
public:
    explicit ManualTime(std::uint64_t unix_seconds = 1700000000);

    void advance(std::chrono::milliseconds step);  // both clocks
    MonoTime mono() const;
    std::uint64_t unix_now() const;
    // The waits that ended on their time-out, so far.
    std::size_t timeouts() const;
    void note_timeout();

    // An `EngineTime` reading these clocks (copies share them).
    EngineTime engine_time();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// Every event the engine sent, in order.
class EventRecorder {
public:
    net::EventSink sink();
    std::vector<std::pair<unsigned, json::JsonValue>> events() const;
    std::size_t count(unsigned event) const;

private:
    struct Shared {
        mutable std::mutex mutex;
        std::vector<std::pair<unsigned, json::JsonValue>> events;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// A configuration whose folders lie under `root`, for the service
// "https://service.test".
EngineConfig test_config(const std::filesystem::path& root);

// An engine over `state` with the test clocks and the recorder, no client,
// and no thread.
std::shared_ptr<Engine> test_engine(const std::filesystem::path& root, EngineState state, ManualTime& time,
                                    EventRecorder& events);

}  // namespace korvendil::engine::testing
