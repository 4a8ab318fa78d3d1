#include "archive/extract/extract.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <numeric>
#include <system_error>
#include <thread>
#include <variant>

#include "archive/extract/entry_data.hpp"
#include "archive/extract/staging.hpp"
#include "fsutil/fd.hpp"

namespace korvendil::archive::extract {

using errors::IoError;

namespace {

CoreError out_of_memory_error() { return extract_write_error(IoError::from_errno(ENOMEM)); }

// The entry's data through the sink, then its size and CRC; stop when a
// cancel stopped it.
Result<Flow> unpack_and_check(ExtractionRun& run, const zip::ArchiveFile& entry, FileSink& sink) {
    // Whatever the outcome, even an exception on its way out, the worker must be
    // done with this file's digest before the digest goes.
    struct DrainOnExit {
        DigestWorker* worker;
        ~DrainOnExit() {
            if (worker != nullptr) worker->drain();
        }
    } drain_on_exit{sink.worker};
    Result<Flow> unpacked = unpack_entry_data(run, entry, sink);
    if (sink.worker != nullptr) sink.worker->drain();
    if (TRY(std::move(unpacked)) == Flow::stop) return Flow::stop;

    if (sink.written != entry.unpacked_size) {
        return fail(corrupt_entry_error("taille différente de la taille déclarée", entry.path));
    }
    if (sink.digest.crc32() != entry.crc32) return fail(corrupt_entry_error("CRC différent du CRC déclaré", entry.path));
    return Flow::go_on;
}

// Empties the file and forgets its bytes, for a second pass over its data.
Result<> restart_sink(ExtractionRun& run, FileSink& sink) {
    if (::ftruncate(sink.fd, 0) != 0 || ::lseek(sink.fd, 0, SEEK_SET) != 0) {
        return fail(extract_write_error(IoError::last_os_error()));
    }
    run.totals.bytes_done.fetch_sub(sink.written, std::memory_order_relaxed);
    sink.written = 0;
    sink.writeback_from = 0;
    sink.digest = FileDigest();
    return {};
}

// One file, from its creation to its closing; none when a cancel stopped it.
Result<std::optional<ExtractedFile>> extract_file(ExtractionRun& run, int staging_fd, const zip::ArchiveFile& entry) {
    UniqueFd file = TRY(create_staging_file(staging_fd, entry.path));
    FileSink sink{.fd = file.get(), .path = entry.path, .declared = entry.unpacked_size,
                  .worker = digest_worker_for(run, entry.unpacked_size)};
    Result<Flow> checked = unpack_and_check(run, entry, sink);
    // Decoders part ways only on damaged streams, in which fault they see
    // first: zlib's verdict is the one given, from a second pass over the
    // entry. Sound entries never take it.
    if (!checked && checked.error().kind == errors::ErrorKind::archive_corrupt && run.inflater == Inflater::isal &&
        entry.method == zip::kMethodDeflated) {
        TRY(restart_sink(run, sink));
        run.inflater = Inflater::zlib;
        checked = unpack_and_check(run, entry, sink);
        run.inflater = Inflater::isal;
    }
    if (TRY(std::move(checked)) == Flow::stop) return std::optional<ExtractedFile>{};

    if (sink.written >= kFlushedFileSize) {
        TRY(transform_error(fsutil::fsync_retrying(file.get()), extract_write_error));
    }
    TRY(transform_error(file.close(), extract_write_error));
    const std::optional<fsutil::Sha256Digest> sha256 = sink.digest.finish();
    if (!sha256) {
        return fail(extract_write_error(errors::IoError::of_kind(errors::IoErrorKind::OutOfMemory)));
    }
    return ExtractedFile{entry.path, sink.written, *sha256};
}

// What became of one file: not reached (or cancelled before it began),
// stopped by a cancel, unpacked, or failed.
struct NotReached {};
using FileOutcome = std::variant<NotReached, std::optional<ExtractedFile>, CoreError>;

// What the workers share: the entries in the order they are handed out and
// each entry's outcome, which only the worker that took it writes.
struct FileQueue {
    const zip::ArchiveIndex& index;
    const std::filesystem::path& staging;
    int staging_fd;
    std::vector<std::size_t> order;
    std::atomic<std::size_t> next{0};
    std::vector<FileOutcome> outcomes;
};

FileOutcome extract_entry(ExtractionRun& run, FileQueue& queue, std::size_t entry_index) {
    const zip::ArchiveFile& entry = queue.index.files[entry_index];
    run.entry = entry_index;
    // A worker's exception (out of memory, in the progress hook too) must not
    // leave its thread: it is that entry's failure.
    try {
        if (auto inside = staging_target_path(queue.staging, entry.path); !inside) return std::move(inside).error();
        auto file = extract_file(run, queue.staging_fd, entry);
        if (!file) return std::move(file).error();
        return std::move(*file);
    } catch (const std::bad_alloc&) {
        return out_of_memory_error();
    }
}

// Takes entries until none is left. An entry past the lowest failure is not
// begun, nor is any once a cancel is requested.
void run_worker(zip::ArchiveReader& archive, ExtractionTotals& totals, Inflater inflater, FileQueue& queue) {
    std::optional<ExtractionRun> run;
    try {
        run.emplace(ExtractionRun{.archive = archive, .totals = totals, .inflater = inflater});
    } catch (const std::bad_alloc&) {
        // The entries this worker would have taken go to the others; with none
        // left the first entry not done reports it.
    }
    for (;;) {
        const std::size_t taken = queue.next.fetch_add(1, std::memory_order_relaxed);
        if (taken >= queue.order.size()) return;
        const std::size_t entry_index = queue.order[taken];
        if (entry_index > totals.lowest_failure.load(std::memory_order_relaxed)) continue;
        if (totals.progress.control.load(std::memory_order_relaxed) == fsutil::kTaskCancel) {
            queue.outcomes[entry_index] = std::optional<ExtractedFile>{};
            continue;
        }
        if (!run) {
            queue.outcomes[entry_index] = out_of_memory_error();
        } else {
            queue.outcomes[entry_index] = extract_entry(*run, queue, entry_index);
        }
        if (!std::holds_alternative<std::optional<ExtractedFile>>(queue.outcomes[entry_index]) ||
            !std::get<std::optional<ExtractedFile>>(queue.outcomes[entry_index])) {
            totals.failed_at(entry_index);
        }
    }
}

std::size_t worker_count(const zip::ArchiveIndex& index, const ExtractTuning& tuning) {
    if (index.files.size() < 2 || index.total_unpacked < tuning.parallel_from) return 1;
    const std::size_t wanted = tuning.workers != 0 ? tuning.workers : std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(std::min(wanted, index.files.size()), 1, kMaxExtractWorkers);
}

// The outcome in index order: the files, or the first entry not unpacked.
ExtractResult collect(std::vector<FileOutcome>& outcomes) {
    std::vector<ExtractedFile> files;
    files.reserve(outcomes.size());
    for (FileOutcome& outcome : outcomes) {
        if (auto* error = std::get_if<CoreError>(&outcome)) return fail(std::move(*error));
        auto* file = std::get_if<std::optional<ExtractedFile>>(&outcome);
        if (file == nullptr || !*file) return std::optional<std::vector<ExtractedFile>>{};
        files.push_back(std::move(**file));
    }
    return std::optional{std::move(files)};
}

ExtractResult extract_into_staging(zip::ArchiveReader& archive,
                                                                       const zip::ArchiveIndex& index,
                                                                       const std::filesystem::path& staging,
                                                                       ExtractProgress& progress,
                                                                       const ExtractTuning& tuning) {
    const UniqueFd staging_fd = TRY(open_empty_staging(staging));

    for (const std::string& folder : index.directories) {
        TRY(staging_target_path(staging, folder));
        TRY(create_staging_folder(staging_fd.get(), folder));
    }

    const std::size_t workers = worker_count(index, tuning);
    FileQueue queue{.index = index, .staging = staging, .staging_fd = staging_fd.get(),
                    .order = std::vector<std::size_t>(index.files.size()), .outcomes = {}};
    queue.outcomes.resize(index.files.size());
    std::iota(queue.order.begin(), queue.order.end(), std::size_t{0});
    if (workers > 1) {
        // Largest first, so that the longest files do not start last.
        std::stable_sort(queue.order.begin(), queue.order.end(), [&index](std::size_t a, std::size_t b) {
            return index.files[a].unpacked_size > index.files[b].unpacked_size;
        });
    }

    ExtractionTotals totals{.progress = progress};
    {
        std::vector<std::jthread> helpers;
        helpers.reserve(workers - 1);
        for (std::size_t i = 1; i < workers; ++i) {
            try {
                helpers.emplace_back([&] { run_worker(archive, totals, tuning.inflater, queue); });
            } catch (const std::system_error&) {
                break;  // fewer workers; the calling thread is always one
            }
        }
        run_worker(archive, totals, tuning.inflater, queue);
    }
    return collect(queue.outcomes);
}

}  // namespace

ExtractResult extract_archive(zip::ArchiveReader& archive,
                                                                  const zip::ArchiveIndex& index,
                                                                  const std::filesystem::path& staging,
                                                                  ExtractProgress& progress,
                                                                  const ExtractTuning& tuning) {
    // Buffers, the hashing ring and the result list are allocated as the
    // extraction goes; running out of memory is an error like any other here.
    try {
        return extract_into_staging(archive, index, staging, progress, tuning);
    } catch (const std::bad_alloc&) {
        return fail(out_of_memory_error());
    }
}

ExtractResult extract_archive(int archive_fd, const zip::ArchiveIndex& index,
                                                                  const std::filesystem::path& staging,
                                                                  ExtractProgress& progress,
                                                                  const ExtractTuning& tuning) {
    zip::FdArchiveReader archive(archive_fd);
    return extract_archive(archive, index, staging, progress, tuning);
}

}  // namespace korvendil::archive::extract
