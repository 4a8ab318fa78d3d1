// The engine's time and waiting seams. Everything that reads "now" or waits
// goes through an `EngineTime`, so that tests move time by hand and never
// sleep: the wall clock (unix seconds, for the timestamps written to state
// files), the monotonic clock (for throttles and durations) and a waiter (for
// every sleep and every time-out on a condition variable).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "clock/clock.hpp"

namespace korvendil::engine {

// A monotonic instant; the same clock as the session accounting's.
using MonoTime = std::chrono::steady_clock::time_point;
using MonoClock = std::function<MonoTime()>;

// How the engine threads wait. `wait_until_set` waits on `cv` with `lock`
// held for at most `timeout`, returning as soon as `ready()` holds; it returns
// `ready()`. `sleep_for` pauses the calling thread. Implementations must be
// safe to call from any thread.
class Waiter {
public:
    virtual ~Waiter() = default;
    virtual bool wait_until_set(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                                std::chrono::milliseconds timeout, const std::function<bool()>& ready) = 0;
    virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

// Real waiting on the condition variable and the steady clock.
class SystemWaiter final : public Waiter {
public:
    bool wait_until_set(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                        std::chrono::milliseconds timeout, const std::function<bool()>& ready) override;
    void sleep_for(std::chrono::milliseconds duration) override;
};

struct EngineTime {
    std::shared_ptr<clock::Clock> wall;  // unix seconds; timestamps read `now()`
    MonoClock mono;
    std::shared_ptr<Waiter> waiter;

    // The system clocks and real waiting.
    static EngineTime system();

    std::uint64_t unix_now() const { return wall->now(); }
    // "YYYY-MM-DDTHH:MM:SSZ" of the wall clock now.
    std::string rfc3339_now() const;
};

}  // namespace korvendil::engine
