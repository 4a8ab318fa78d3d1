/*
 * Hashes a byte stream in order on a worker thread fed through a bounded queue. The caller's
 * thread gathers pieces into a batch that it alone touches, and the mutex guards the queue and the
 * two flags. The hash state has no lock while the worker updates it, so the caller must wait for
 * the worker to be idle before touching it.
 */
#include "engine/install/pipeline_stream_digest.hpp"

#include <pthread.h>

#include <system_error>

namespace korvendil::engine {

namespace {

std::span<const std::uint8_t> bytes_of(std::string_view piece) {
    return {reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()};
}

}  // namespace

StreamDigest::StreamDigest() {
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No second thread: pieces are hashed as they come.
    }
}

StreamDigest::~StreamDigest() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void StreamDigest::run() {
    pthread_setname_np(pthread_self(), "kv-empreinte");
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // An empty queue gets past the wait only when stopping, so batches already queued are
        // hashed before the thread ends.
        if (queue_.empty()) return;  // stopping, and nothing left
        std::string piece = std::move(queue_.front());
        queue_.pop_front();
        // Tells wait_idle that an empty queue does not yet mean the work is done, since the last
        // batch is hashed outside the lock.
        busy_ = true;
        lock.unlock();
        sha_.update(bytes_of(piece));
        lock.lock();
        busy_ = false;
        room_.notify_all();
    }
}

void StreamDigest::wait_idle(std::unique_lock<std::mutex>& lock) {
    room_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void StreamDigest::add(std::string_view piece) {
    hashed_ += piece.size();
    if (!usable_) return;
    if (!thread_.joinable()) {
        sha_.update(bytes_of(piece));
        return;
    }
    batch_.append(piece);
    // Pieces are not split: 250 KiB gathered plus a 16 KiB piece leave as one batch of 266 KiB.
    if (batch_.size() >= kBatchBytes) queue_batch();
}

void StreamDigest::queue_batch() {
    if (batch_.empty()) return;
    std::unique_lock lock(mutex_);
    // A full queue blocks the caller here, which bounds the memory held when hashing is slower
    // than the download.
    room_.wait(lock, [this] { return queue_.size() < kQueuedPieces; });
    queue_.push_back(std::move(batch_));
    lock.unlock();
    work_.notify_one();
    batch_ = std::string();
    batch_.reserve(kBatchBytes + (64u << 10));
}

void StreamDigest::restart() {
    batch_.clear();
    std::unique_lock lock(mutex_);
    // Batches queued earlier are still hashed, then their result is discarded with the old state.
    if (thread_.joinable()) wait_idle(lock);
    sha_ = fsutil::Sha256();
    hashed_ = 0;
    usable_ = true;
}

std::optional<fsutil::Sha256Digest> StreamDigest::finish() {
    if (usable_) queue_batch();
    std::unique_lock lock(mutex_);
    if (thread_.joinable()) wait_idle(lock);
    if (!usable_) return std::nullopt;
    usable_ = false;  // the digest is given once
    return sha_.finish();
}

}  // namespace korvendil::engine
