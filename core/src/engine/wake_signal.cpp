/*
 * Both flags share one mutex and one condition variable, so either setter wakes the waiters of
 * both, and each waiter's predicate sends it back to sleep unless its own flag is set.
 */
#include "engine/wake_signal.hpp"

namespace korvendil::engine {

void WakeSignal::wake() {
    {
        std::lock_guard lock(mutex_);
        wake_ = true;
    }
    cv_.notify_all();
}

bool WakeSignal::wait(Waiter& waiter, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    bool woken = waiter.wait_until_set(cv_, lock, timeout, [this] { return wake_; });
    // Cleared under the same lock hold that saw it set, so a wake that comes later is kept for the
    // next wait.
    if (woken) wake_ = false;
    return woken;
}

bool WakeSignal::is_set() const {
    std::lock_guard lock(mutex_);
    return wake_;
}

void WakeSignal::set_closed() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    cv_.notify_all();
}

bool WakeSignal::wait_closed(Waiter& waiter, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The closed flag is not cleared here, so later waits return at once.
    return waiter.wait_until_set(cv_, lock, timeout, [this] { return closed_; });
}

bool WakeSignal::is_closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

}  // namespace korvendil::engine
