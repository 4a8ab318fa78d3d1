// A fixed number of named threads ("kv-bloquant") that run blocking work: the
// page's commands, file and network work. Jobs run in the order given, on
// whichever thread is free; an exception never leaves a job.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace korvendil::main::platform {

class BlockingPool {
public:
    explicit BlockingPool(std::size_t threads);
    // Stops taking jobs, lets every thread finish the job it runs and joins
    // them; jobs still queued are dropped unrun (and so destroyed).
    ~BlockingPool();
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    // Queues the job; false (and the job destroyed unrun) once the pool stops.
    bool submit(std::function<void()> job);

    std::size_t thread_count() const { return threads_.size(); }

private:
    void run_worker();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace korvendil::main::platform
