// One file's data on its way from the archive to the staging folder: stored
// bytes copied, deflated bytes inflated, every piece checked against the
// declared size before it is written, and its CRC-32 and SHA-256 computed as
// it is written.
#pragma once

#include <isa-l/igzip_lib.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>

#include "archive/extract/digest_worker.hpp"
#include "archive/extract/extract.hpp"
#include "archive/extract/file_digest.hpp"

namespace korvendil::archive::extract {

// What the workers of one extraction share: the progress hook, the running
// total and the lowest entry that failed.
struct ExtractionTotals {
    static constexpr std::size_t kNoFailure = static_cast<std::size_t>(-1);

    ExtractProgress& progress;
    std::atomic<std::uint64_t> bytes_done{0};
    std::mutex report_mutex;  // one worker at a time reads the clock and reports
    // Entries after this one are cancelled: their outcome cannot matter.
    std::atomic<std::size_t> lowest_failure{kNoFailure};

    // Lowers lowest_failure to `entry` if it is higher.
    void failed_at(std::size_t entry);
};

// One worker's share: the archive, its own buffers and inflater state,
// allocated once and reused for every file it unpacks.
struct ExtractionRun {
    zip::ArchiveReader& archive;
    ExtractionTotals& totals;
    Inflater inflater = Inflater::isal;
    std::size_t entry = 0;  // the index of the file being unpacked
    std::unique_ptr<std::uint8_t[]> output = std::make_unique_for_overwrite<std::uint8_t[]>(kOutputBufferSize);
    std::unique_ptr<std::uint8_t[]> input = std::make_unique_for_overwrite<std::uint8_t[]>(kInputBufferSize);
    std::unique_ptr<inflate_state> isal_state;  // made with the first file ISA-L inflates
    // Hashes the pieces of files larger than one buffer; started with the
    // first such file, none when no thread could be had.
    std::unique_ptr<DigestWorker> digest_worker;
    bool digest_worker_tried = false;
};

// The file being written.
struct FileSink {
    int fd = -1;
    std::string_view path;        // the entry's, for messages
    std::uint64_t declared = 0;   // the declared unpacked size
    std::uint64_t written = 0;
    std::uint64_t writeback_from = 0;  // start of the bytes not yet handed to the disk early
    FileDigest digest;
    DigestWorker* worker = nullptr;  // hashes the pieces when set; drained before `digest` is read
};

// The digest worker for a file of `size` bytes: none for a file that fits in
// one buffer, whose hashing could not overlap anything.
DigestWorker* digest_worker_for(ExtractionRun& run, std::uint64_t size);

enum class Flow : std::uint8_t { go_on, stop };

// The archive_corrupt error "{message} : « {entry_path} »".
CoreError corrupt_entry_error(std::string_view message, std::string_view entry_path);

// Refuses a piece that would pass the declared size (before writing any of
// it), adds it to the checksums, writes it, reports progress when 250 ms have
// passed since the last report, and answers stop when a cancel was requested
// or an earlier entry failed.
Result<Flow> write_extracted_chunk(ExtractionRun& run, FileSink& sink, std::span<const std::uint8_t> piece);

// Passes the whole of the entry's data, stored or inflated, through
// write_extracted_chunk; stop as soon as it answers stop. The inflater must
// end exactly with the compressed data.
Result<Flow> unpack_entry_data(ExtractionRun& run, const zip::ArchiveFile& entry, FileSink& sink);

}  // namespace korvendil::archive::extract
