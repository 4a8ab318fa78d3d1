/*
 * Gives engine tests clocks that move only on request and a recorder for the events sent. Copies
 * of `ManualTime`, the waiter and the clock functions handed to the engine share one block of
 * state, so a step made by the test or by a wait is seen by all of them. The recorder shares its
 * list with its sinks in the same way, behind a mutex.
 */
#include "testing/engine/engine_fixture.hpp"

namespace korvendil::engine::testing {

struct ManualTime::Shared {
    // Both clocks are derived from this one offset, so they cannot drift apart.
    std::atomic<std::int64_t> elapsed_ms{0};
    std::uint64_t start_unix = 0;
    std::atomic<std::size_t> timeouts{0};
    // A real reading taken once, so that the results are ordinary steady-clock time points.
    MonoTime origin = std::chrono::steady_clock::now();
};

namespace {

class ManualWaiter final : public Waiter {
public:
    explicit ManualWaiter(ManualTime time) : time_(std::move(time)) {}

    // The lock stays held throughout, unlike in a real wait, so another thread that needs it
    // cannot make the condition true meanwhile.
    bool wait_until_set(std::condition_variable&, std::unique_lock<std::mutex>&, std::chrono::milliseconds timeout,
                        const std::function<bool()>& ready) override {
        if (ready()) return true;
        time_.advance(timeout);
        time_.note_timeout();
        // Asked again because the condition may depend on the clock just moved; a wait counted as
        // a time-out can still return true.
        return ready();
    }
    void sleep_for(std::chrono::milliseconds duration) override { time_.advance(duration); }

private:
    ManualTime time_;
};

}  // namespace

ManualTime::ManualTime(std::uint64_t unix_seconds) : shared_(std::make_shared<Shared>()) {
    shared_->start_unix = unix_seconds;
}

void ManualTime::advance(std::chrono::milliseconds step) { shared_->elapsed_ms += step.count(); }

MonoTime ManualTime::mono() const { return shared_->origin + std::chrono::milliseconds(shared_->elapsed_ms.load()); }

std::uint64_t ManualTime::unix_now() const {
    // Whole seconds only: 1999 ms elapsed adds 1.
    return shared_->start_unix + static_cast<std::uint64_t>(shared_->elapsed_ms.load() / 1000);
}

std::size_t ManualTime::timeouts() const { return shared_->timeouts.load(); }

void ManualTime::note_timeout() { ++shared_->timeouts; }

EngineTime ManualTime::engine_time() {
    // The functions capture a copy rather than `this`, so they stay valid after the test's object
    // is gone.
    ManualTime self = *this;
    return EngineTime{std::make_shared<clock::FunctionClock>([self] { return self.unix_now(); }),
                      [self] { return self.mono(); }, std::make_shared<ManualWaiter>(self)};
}

net::EventSink EventRecorder::sink() {
    // Holds the shared list itself, so a sink may outlive its recorder.
    return [shared = shared_](unsigned event, json::JsonValue payload) {
        std::lock_guard lock(shared->mutex);
        shared->events.emplace_back(event, std::move(payload));
    };
}

std::vector<std::pair<unsigned, json::JsonValue>> EventRecorder::events() const {
    std::lock_guard lock(shared_->mutex);
    // Copied under the lock, so the caller can walk the list while more events arrive.
    return shared_->events;
}

std::size_t EventRecorder::count(unsigned event) const {
    std::lock_guard lock(shared_->mutex);
    std::size_t n = 0;
    for (const auto& [number, payload] : shared_->events)
        if (number == event) ++n;
    return n;
}

EngineConfig test_config(const std::filesystem::path& root) { return TestEngine{.home = root}.config(); }

std::shared_ptr<Engine> test_engine(const std::filesystem::path& root, EngineState state, ManualTime& time,
                                    EventRecorder& events) {
    return TestEngine{.home = root, .time = time.engine_time(), .events = events.sink()}.make(std::move(state));
}

}  // namespace korvendil::engine::testing
