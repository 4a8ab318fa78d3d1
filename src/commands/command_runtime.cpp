#include "commands/command_runtime.hpp"

#include <memory>

#include "log/log.hpp"

namespace korvendil::commands {

namespace {

// Calls `done` once: with the work's result, or as interrupted when it goes
// without one (the job was dropped, or the work threw).
class Completion {
public:
    explicit Completion(BlockingDone done) : done_(std::move(done)) {}
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;
    ~Completion() {
        if (done_) done_(std::unexpected(interrupted_error()));
    }

    void finish(Result<json::JsonValue> result) {
        auto done = std::move(done_);
        done_ = nullptr;
        if (done) done(std::move(result));
    }

private:
    BlockingDone done_;
};

}  // namespace

CommandRuntime::CommandRuntime(std::size_t workers, std::size_t blocking_threads)
    : workers_(workers == 0 ? nullptr : std::make_unique<main::platform::BlockingPool>(workers)),
      blocking_(blocking_threads) {}

bool CommandRuntime::spawn(std::function<void()> task) {
    if (workers_) return workers_->submit(std::move(task));
    task();
    return true;
}

CoreError interrupted_error() { return errors::make_core_error(ErrorKind::unknown, kInterrupted); }

void run_blocking(CommandRuntime& runtime, BlockingWork work, BlockingDone done) {
    auto completion = std::make_shared<Completion>(std::move(done));
    runtime.spawn_blocking([work = std::move(work), completion]() mutable {
        try {
            completion->finish(work());
        } catch (const std::exception& e) {
            log::error("korvendil", "commande interrompue : {}", e.what());
        } catch (...) {
            log::error("korvendil", "commande interrompue");
        }
    });
    // A refused job is destroyed at once, and with it the completion's last
    // copy: `done` then runs here, as interrupted.
}

}  // namespace korvendil::commands
