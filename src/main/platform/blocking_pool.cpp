/*
 * Runs submitted jobs on a fixed set of worker threads fed from one queue in arrival order. A
 * mutex guards the queue and the stop flag. Destruction waits for running jobs but discards those
 * still queued.
 */
#include "main/platform/blocking_pool.hpp"

#include <pthread.h>

#include "log/log.hpp"

namespace korvendil::main::platform {

BlockingPool::BlockingPool(std::size_t threads) {
    if (threads == 0) threads = 1;
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        threads_.emplace_back([this] { run_worker(); });
        // Linux limits a thread name to 15 characters; this one has 11.
        pthread_setname_np(threads_.back().native_handle(), "kv-bloquant");
    }
}

BlockingPool::~BlockingPool() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(jobs_);
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
    // `dropped` goes here, outside the lock: a job's captures may post replies.
}

bool BlockingPool::submit(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

void BlockingPool::run_worker() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Checked before the queue, so a stopping worker leaves without taking another job.
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // The job runs outside the lock. An exception leaving the thread function would terminate
        // the process, so it is logged and the worker goes on.
        try {
            job();
        } catch (const std::exception& e) {
            log::error("korvendil", "tâche bloquante interrompue : {}", e.what());
        } catch (...) {
            log::error("korvendil", "tâche bloquante interrompue");
        }
    }
}

}  // namespace korvendil::main::platform
