// A second thread that computes the checksums of a large file's pieces while
// the extracting thread reads, inflates and writes the next ones. The pieces
// live in a small ring of output buffers: a buffer is handed out again only
// once its piece has been hashed, and pieces are hashed in the order given,
// so each file's CRC-32 and SHA-256 are exactly those of its bytes in order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "archive/extract/file_digest.hpp"

namespace korvendil::archive::extract {

class DigestWorker {
public:
    // Starts the thread; none when the system refuses a thread (the caller
    // then hashes on its own thread).
    static std::unique_ptr<DigestWorker> start();
    ~DigestWorker();  // finishes the queued pieces, then ends the thread

    // A buffer of kOutputBufferSize bytes that no queued piece uses any more;
    // waits for the oldest piece to be hashed when every buffer is queued.
    std::span<std::uint8_t> acquire();
    // Queues a piece of the buffer last acquired to be added to `digest`,
    // which must stay alive until `drain` returns.
    void submit(FileDigest& digest, std::span<const std::uint8_t> piece);
    // Returns once every queued piece has been hashed.
    void drain();

    DigestWorker(const DigestWorker&) = delete;
    DigestWorker& operator=(const DigestWorker&) = delete;

private:
    DigestWorker();
    void run();

    // Waking a thread costs far more than hashing a few kilobytes, so the
    // worker is woken once per kWakeBatch queued pieces (or when someone waits).
    static constexpr std::size_t kSlots = 8;
    static constexpr std::size_t kWakeBatch = 4;
    struct Piece {
        FileDigest* digest;
        std::span<const std::uint8_t> data;
        std::size_t slot;
    };

    std::unique_ptr<std::uint8_t[]> buffers_;
    std::size_t next_slot_ = 0;
    std::size_t acquired_slot_ = 0;
    std::mutex mutex_;
    std::condition_variable work_;     // the worker waits here for pieces
    std::condition_variable hashed_;   // the extracting thread waits here for a slot or the end
    std::deque<Piece> queue_;  // pieces not yet hashed, the one being hashed included
    bool stopping_ = false;
    bool worker_sleeping_ = false;
    bool caller_waiting_ = false;
    std::thread thread_;
};

}  // namespace korvendil::archive::extract
