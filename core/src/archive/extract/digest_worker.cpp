/*
 * Hashes pieces on a second thread, through a ring of buffer slots and a queue guarded by one
 * mutex. The extracting thread repeats acquire, fill and submit, then calls drain before it reads
 * a digest, while run takes pieces from the front of the queue. The sleeping and waiting flags
 * save wake-ups that nobody needs.
 */
#include "archive/extract/digest_worker.hpp"

#include <algorithm>
#include <system_error>

#include "archive/extract/extract.hpp"

namespace korvendil::archive::extract {

DigestWorker::DigestWorker()
    : buffers_(std::make_unique_for_overwrite<std::uint8_t[]>(kSlots * kOutputBufferSize)) {}

std::unique_ptr<DigestWorker> DigestWorker::start() {
    std::unique_ptr<DigestWorker> worker(new DigestWorker());
    try {
        worker->thread_ = std::thread([w = worker.get()] { w->run(); });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return worker;
}

DigestWorker::~DigestWorker() {
    {
        // Set under the mutex, so the worker cannot find the flag still false and then sleep
        // through the notification.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_one();
    if (thread_.joinable()) thread_.join();
}

std::span<std::uint8_t> DigestWorker::acquire() {
    // A slot handed out may never be submitted (a read failed, nothing was
    // inflated), so the wait is for this very slot, not for a queue length.
    std::unique_lock lock(mutex_);
    const std::size_t slot = next_slot_;
    const auto slot_free = [this, slot] {
        return std::none_of(queue_.begin(), queue_.end(), [slot](const Piece& p) { return p.slot == slot; });
    };
    if (!slot_free()) {
        caller_waiting_ = true;
        if (worker_sleeping_) work_.notify_one();
        hashed_.wait(lock, slot_free);
        caller_waiting_ = false;
    }
    next_slot_ = (next_slot_ + 1) % kSlots;
    acquired_slot_ = slot;
    return {buffers_.get() + slot * kOutputBufferSize, kOutputBufferSize};
}

void DigestWorker::submit(FileDigest& digest, std::span<const std::uint8_t> piece) {
    std::lock_guard lock(mutex_);
    queue_.push_back({&digest, piece, acquired_slot_});
    // With one to three pieces queued, a sleeping worker is left asleep; a waiting acquire, drain
    // or the destructor wakes it for them.
    if (worker_sleeping_ && queue_.size() >= kWakeBatch) work_.notify_one();
}

void DigestWorker::drain() {
    std::unique_lock lock(mutex_);
    if (queue_.empty()) return;
    caller_waiting_ = true;
    if (worker_sleeping_) work_.notify_one();
    hashed_.wait(lock, [this] { return queue_.empty(); });
    caller_waiting_ = false;
}

void DigestWorker::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        while (queue_.empty() && !stopping_) {
            worker_sleeping_ = true;
            work_.wait(lock);
            worker_sleeping_ = false;
        }
        if (queue_.empty()) return;  // stopping, nothing left
        // The piece stays in the queue while it is hashed without the lock, so acquire still sees
        // its slot as taken and drain keeps waiting. Popping it first would let the buffer be
        // refilled in mid-hash.
        const Piece piece = queue_.front();
        lock.unlock();
        piece.digest->update(piece.data);
        lock.lock();
        queue_.pop_front();
        if (caller_waiting_) hashed_.notify_one();
    }
}

}  // namespace korvendil::archive::extract
