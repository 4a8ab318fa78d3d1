// Unpacking a release archive, as its validated index describes it, into an
// empty staging folder. Nothing already there is ever written over or
// followed: every folder and file is created new below the staging folder's
// own descriptor, and every file's size and CRC-32 must match the index.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/zip/archive_reader.hpp"
#include "archive/zip/zip_index.hpp"
#include "errors/result.hpp"
#include "fsutil/sha256.hpp"
#include "fsutil/task_control.hpp"

namespace korvendil::archive::extract {

// One unpacked file, as the install record lists it.
struct ExtractedFile {
    std::string path;          // the entry's normalised path
    std::uint64_t size = 0;    // bytes written, equal to the declared size
    fsutil::Sha256Digest sha256{};  // of the bytes written

    friend bool operator==(const ExtractedFile&, const ExtractedFile&) = default;
};

// What the caller hands in to follow and steer the extraction. The task's
// control byte is shared with whoever may cancel it (the engine's task queue);
// only a cancel request (kTaskCancel) stops the extraction, a pause does not.
struct ExtractProgress {
    using Instant = std::chrono::steady_clock::time_point;

    Instant last_report;         // the last report; set by the caller at the start
    std::uint64_t bytes_total = 0;  // the expected total, the index's total_unpacked
    const fsutil::TaskControl& control;
    // Called with the bytes written so far and bytes_total, at most once per
    // 250 ms of `now`, on one extracting thread at a time (`now` too).
    std::function<void(std::uint64_t bytes_done, std::uint64_t bytes_total)> report;
    // The monotonic clock; replaced by tests.
    std::function<Instant()> now = [] { return std::chrono::steady_clock::now(); };
};

// The extracted files in index order, none when a cancel request stopped the
// extraction, or the error.
using ExtractResult = Result<std::optional<std::vector<ExtractedFile>>>;

inline constexpr auto kProgressInterval = std::chrono::milliseconds(250);
inline constexpr std::size_t kOutputBufferSize = 131072;  // stored data and inflated output
inline constexpr std::size_t kInputBufferSize = 65536;    // compressed input
inline constexpr std::uint64_t kFlushedFileSize = 1048576;  // files this large are fsynced

// How raw DEFLATE data is decoded. Both give the same bytes and the same
// verdict on every stream; zlib stays as the reference the faster decoder is
// checked against.
enum class Inflater : std::uint8_t { isal, zlib };

// Files are unpacked by a small pool when the archive is large enough for the
// threads to pay for themselves; a smaller one is unpacked on the calling
// thread alone, in index order.
inline constexpr std::size_t kMaxExtractWorkers = 8;
inline constexpr std::uint64_t kParallelExtractFrom = 8u << 20;  // bytes unpacked

struct ExtractTuning {
    Inflater inflater = Inflater::isal;
    std::size_t workers = 0;  // 0: one per core, at most kMaxExtractWorkers
    std::uint64_t parallel_from = kParallelExtractFrom;  // a smaller total runs on one thread
};

// Unpacks every folder, then every file, of `index` into `staging`, which must
// be an empty real folder. Returns the files in index order; none when a
// cancel request stopped it (not an error); or archive_unsafe,
// archive_corrupt, or an I/O error ("lecture de l'archive" for the archive,
// "écriture d'un fichier extrait" for the staging folder, disk_space when the
// disk is full). A failure or stop leaves what was written; the caller removes
// the staging folder.
//
// With several workers, folders are still made first, in order; files are
// then handed out largest first, and the outcome is the one the index order
// gives: the list in index order, or the error of the lowest failing entry
// (entries after it are cancelled, entries before it finish), or stopped.
// Progress is the sum over the workers, reported from one of them at a time.
ExtractResult extract_archive(zip::ArchiveReader& archive,
                                                                  const zip::ArchiveIndex& index,
                                                                  const std::filesystem::path& staging,
                                                                  ExtractProgress& progress,
                                                                  const ExtractTuning& tuning = {});

// The same for an open, readable archive file descriptor (owned by the caller).
ExtractResult extract_archive(int archive_fd, const zip::ArchiveIndex& index,
                                                                  const std::filesystem::path& staging,
                                                                  ExtractProgress& progress,
                                                                  const ExtractTuning& tuning = {});

}  // namespace korvendil::archive::extract
