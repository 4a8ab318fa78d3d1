/*
 * Supplies the real clocks and real waiting behind the engine's time seam, and turns the wall
 * clock into text timestamps.
 */
#include "engine/time.hpp"

#include <thread>

namespace korvendil::engine {

bool SystemWaiter::wait_until_set(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                                  std::chrono::milliseconds timeout, const std::function<bool()>& ready) {
    // The predicate form checks ready() again after each wake-up, so a spurious one does not end
    // the wait early.
    return cv.wait_for(lock, timeout, ready);
}

void SystemWaiter::sleep_for(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

EngineTime EngineTime::system() {
    return EngineTime{std::make_shared<clock::SystemClock>(), [] { return std::chrono::steady_clock::now(); },
                      std::make_shared<SystemWaiter>()};
}

std::string EngineTime::rfc3339_now() const { return clock::format_rfc3339_utc(unix_now()); }

}  // namespace korvendil::engine
