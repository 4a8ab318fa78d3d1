// A flag behind a small mutex of its own, with a condition variable: a waker
// sets the flag and notifies every waiter; a waiter sleeps while the flag is
// clear, for at most its time-out, and clears the flag when it wakes. Two wakes
// before the waiter runs give one wake-up: it is a flag, not a counter.
//
// The presence thread's signal carries a second flag, "closed", that the
// presence loop sets when its closing message was confirmed and the shell's
// exit handler waits for.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "engine/time.hpp"

namespace korvendil::engine {

class WakeSignal {
public:
    // Sets the wake flag and notifies all waiters. Never blocks for long.
    void wake();

    // Waits while the wake flag is clear, at most `timeout` (through
    // `waiter`). Returns true, and clears the flag, when it was set; false
    // after the time-out.
    bool wait(Waiter& waiter, std::chrono::milliseconds timeout);

    // The wake flag now, without waiting or clearing it.
    bool is_set() const;

    // The "closed" flag: set once by the loop that ends, waited for by the
    // one that stops it. `wait_closed` returns the flag after at most `timeout`.
    void set_closed();
    bool wait_closed(Waiter& waiter, std::chrono::milliseconds timeout);
    bool is_closed() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool wake_ = false;
    bool closed_ = false;
};

}  // namespace korvendil::engine
