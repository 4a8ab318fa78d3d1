// The SHA-256 of a download, computed on a second thread while the download
// thread reads and writes the next pieces, so that a whole archive fetched in
// one run is proved without being read back.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "fsutil/sha256.hpp"

namespace korvendil::engine {

// Bytes [0, hashed) of a part, in order. Pieces are gathered into batches of
// kBatchBytes, so that the hashing thread is woken once per batch rather than
// once per piece of the body; batches wait in a short queue (at most
// kQueuedPieces) for it. Without a thread (the system refused one) pieces are
// hashed at once.
class StreamDigest {
public:
    static constexpr std::size_t kQueuedPieces = 16;
    static constexpr std::size_t kBatchBytes = 256u << 10;

    StreamDigest();
    ~StreamDigest();
    StreamDigest(const StreamDigest&) = delete;
    StreamDigest& operator=(const StreamDigest&) = delete;

    // Adds the piece that follows the bytes hashed so far.
    void add(std::string_view piece);
    // Forgets everything: the part starts again from byte 0.
    void restart();
    // A piece came that does not follow on: no digest will be given.
    void give_up() {
        usable_ = false;
        batch_.clear();
    }

    std::uint64_t hashed() const { return hashed_; }
    bool usable() const { return usable_; }

    // The digest of bytes [0, hashed), once every queued piece is hashed;
    // none after `give_up` or when the digest library failed.
    std::optional<fsutil::Sha256Digest> finish();

private:
    void run();
    void wait_idle(std::unique_lock<std::mutex>& lock);
    void queue_batch();  // hands the gathered batch to the hashing thread

    std::mutex mutex_;
    std::condition_variable work_;  // the hashing thread waits here for pieces
    std::condition_variable room_;  // the download thread waits here for room or for the end
    std::deque<std::string> queue_;
    std::string batch_;  // pieces gathered, not yet queued (download thread only)
    bool busy_ = false;  // the hashing thread holds a piece
    bool stopping_ = false;
    fsutil::Sha256 sha_;
    std::uint64_t hashed_ = 0;
    bool usable_ = true;
    std::thread thread_;
};

}  // namespace korvendil::engine
