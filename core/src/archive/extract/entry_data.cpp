#include "archive/extract/entry_data.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "archive/extract/staging.hpp"
#include "fsutil/fd.hpp"

namespace korvendil::archive::extract {

using errors::IoError;
using errors::IoErrorKind;

namespace {

// An exact read of the archive; its end is "archive tronquée".
Result<> read_archive(ExtractionRun& run, std::uint64_t offset, std::span<std::uint8_t> out, std::string_view path) {
    auto read = run.archive.read_exact_at(offset, out);
    if (read) return {};
    if (read.error().kind == IoErrorKind::UnexpectedEof) return fail(corrupt_entry_error("archive tronquée", path));
    return fail(errors::wrap_io_error("lecture de l'archive", read.error()));
}

// Where the next piece is made: a free buffer of the digest worker's ring, or
// the run's own output buffer.
std::uint8_t* output_buffer(ExtractionRun& run, FileSink& sink) {
    return sink.worker != nullptr ? sink.worker->acquire().data() : run.output.get();
}

// A file that will be fsynced has its bytes handed to the disk as they come,
// a few mebibytes at a time, so that the final fsync waits for little.
// Nothing depends on it succeeding: the fsync reports every failure.
constexpr std::uint64_t kWritebackStep = 8u << 20;

void start_early_writeback(FileSink& sink) {
    if (sink.declared < kFlushedFileSize || sink.written - sink.writeback_from < kWritebackStep) return;
    ::sync_file_range(sink.fd, static_cast<off_t>(sink.writeback_from),
                      static_cast<off_t>(sink.written - sink.writeback_from), SYNC_FILE_RANGE_WRITE);
    sink.writeback_from = sink.written;
}

Result<Flow> copy_stored(ExtractionRun& run, const zip::ArchiveFile& entry, FileSink& sink) {
    std::uint64_t offset = entry.data_offset;
    std::uint64_t left = entry.unpacked_size;
    while (left > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kOutputBufferSize));
        const std::span<std::uint8_t> piece(output_buffer(run, sink), n);
        TRY(read_archive(run, offset, piece, entry.path));
        if (TRY(write_extracted_chunk(run, sink, piece)) == Flow::stop) return Flow::stop;
        offset += n;
        left -= n;
    }
    return Flow::go_on;
}

struct ZlibStream {
    z_stream stream{};
    bool started = false;
    ~ZlibStream() {
        if (started) inflateEnd(&stream);
    }
};

// Reads the entry's next piece of compressed data into the run's input buffer
// and moves past it; its size.
Result<std::size_t> next_compressed_piece(ExtractionRun& run, const zip::ArchiveFile& entry,
                                          std::uint64_t& offset, std::uint64_t& unread) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(unread, kInputBufferSize));
    TRY(read_archive(run, offset, std::span(run.input.get(), n), entry.path));
    offset += n;
    unread -= n;
    return n;
}

Result<Flow> inflate_entry(ExtractionRun& run, const zip::ArchiveFile& entry, FileSink& sink) {
    ZlibStream inflater;
    z_stream& z = inflater.stream;
    if (inflateInit2(&z, -15) != Z_OK) {
        return fail(extract_write_error(IoError::of_kind(IoErrorKind::OutOfMemory)));
    }
    inflater.started = true;

    std::uint64_t offset = entry.data_offset;
    std::uint64_t unread = entry.compressed_size;
    for (;;) {
        if (z.avail_in == 0 && unread > 0) {
            const std::size_t n = TRY(next_compressed_piece(run, entry, offset, unread));
            z.next_in = run.input.get();
            z.avail_in = static_cast<uInt>(n);
        }
        std::uint8_t* const output = output_buffer(run, sink);
        z.next_out = output;
        z.avail_out = static_cast<uInt>(kOutputBufferSize);
        const int status = inflate(&z, Z_NO_FLUSH);
        if (status == Z_MEM_ERROR) return fail(extract_write_error(IoError::of_kind(IoErrorKind::OutOfMemory)));
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
            return fail(corrupt_entry_error("flux compressé invalide", entry.path));
        }
        const std::size_t produced = kOutputBufferSize - z.avail_out;
        if (produced > 0 && TRY(write_extracted_chunk(run, sink, std::span(output, produced))) == Flow::stop) {
            return Flow::stop;
        }
        if (status == Z_STREAM_END) {
            if (z.avail_in > 0 || unread > 0) {
                return fail(corrupt_entry_error("octets en trop après le flux compressé", entry.path));
            }
            return Flow::go_on;
        }
        // Z_BUF_ERROR (or Z_OK with nothing produced) with no input left:
        // the compressed data ended before the stream did.
        if (z.avail_in == 0 && unread == 0 && (status == Z_BUF_ERROR || produced < kOutputBufferSize)) {
            return fail(corrupt_entry_error("flux compressé tronqué", entry.path));
        }
    }
}

// The same contract through ISA-L. Its state keeps up to 64 bits read ahead
// of what it decoded: at the stream's end, a whole byte among them is a byte
// after the stream, exactly as zlib sees it.
Result<Flow> inflate_entry_isal(ExtractionRun& run, const zip::ArchiveFile& entry, FileSink& sink) {
    if (!run.isal_state) run.isal_state = std::make_unique<inflate_state>();
    inflate_state& z = *run.isal_state;
    isal_inflate_init(&z);
    z.crc_flag = ISAL_DEFLATE;

    std::uint64_t offset = entry.data_offset;
    std::uint64_t unread = entry.compressed_size;
    for (;;) {
        if (z.avail_in == 0 && unread > 0) {
            const std::size_t n = TRY(next_compressed_piece(run, entry, offset, unread));
            z.next_in = run.input.get();
            z.avail_in = static_cast<std::uint32_t>(n);
        }
        std::uint8_t* const output = output_buffer(run, sink);
        z.next_out = output;
        z.avail_out = static_cast<std::uint32_t>(kOutputBufferSize);
        const std::uint32_t had_in = z.avail_in;
        const int status = isal_inflate(&z);
        if (status < 0) return fail(corrupt_entry_error("flux compressé invalide", entry.path));
        const std::size_t produced = kOutputBufferSize - z.avail_out;
        if (produced > 0 && TRY(write_extracted_chunk(run, sink, std::span(output, produced))) == Flow::stop) {
            return Flow::stop;
        }
        if (z.block_state == ISAL_BLOCK_FINISH) {
            // Whole bytes still in the read-ahead were never part of the stream.
            if (z.avail_in > 0 || unread > 0 || z.read_in_length >= 8) {
                return fail(corrupt_entry_error("octets en trop après le flux compressé", entry.path));
            }
            return Flow::go_on;
        }
        // A call that could neither produce nor take anything: with no input
        // left, the compressed data ended before the stream did.
        if (produced == 0 && z.avail_in == had_in) {
            if (had_in == 0 && unread == 0) return fail(corrupt_entry_error("flux compressé tronqué", entry.path));
            if (had_in > 0) return fail(corrupt_entry_error("flux compressé invalide", entry.path));
        }
    }
}

}  // namespace

void ExtractionTotals::failed_at(std::size_t failed) {
    std::size_t current = lowest_failure.load(std::memory_order_relaxed);
    while (failed < current && !lowest_failure.compare_exchange_weak(current, failed)) {
    }
}

CoreError corrupt_entry_error(std::string_view message, std::string_view entry_path) {
    return errors::make_core_error(errors::ErrorKind::archive_corrupt, fmt::format("{} : « {} »", message, entry_path));
}

Result<Flow> write_extracted_chunk(ExtractionRun& run, FileSink& sink, std::span<const std::uint8_t> piece) {
    if (piece.size() > sink.declared - sink.written) {
        return fail(corrupt_entry_error("plus de données que la taille déclarée", sink.path));
    }
    if (sink.worker != nullptr) {
        sink.worker->submit(sink.digest, piece);
    } else {
        sink.digest.update(piece);
    }
    TRY(transform_error(fsutil::write_all(sink.fd, piece.data(), piece.size()), extract_write_error));
    sink.written += piece.size();
    ExtractionTotals& totals = run.totals;
    totals.bytes_done.fetch_add(piece.size(), std::memory_order_relaxed);
    start_early_writeback(sink);

    {
        const std::lock_guard lock(totals.report_mutex);
        ExtractProgress& progress = totals.progress;
        const ExtractProgress::Instant now = progress.now();
        if (now - progress.last_report >= kProgressInterval) {
            progress.last_report = now;
            if (progress.report) progress.report(totals.bytes_done.load(std::memory_order_relaxed), progress.bytes_total);
        }
    }
    if (totals.progress.control.load(std::memory_order_relaxed) == fsutil::kTaskCancel) return Flow::stop;
    return run.entry > totals.lowest_failure.load(std::memory_order_relaxed) ? Flow::stop : Flow::go_on;
}

DigestWorker* digest_worker_for(ExtractionRun& run, std::uint64_t size) {
    if (size <= kOutputBufferSize) return nullptr;
    if (!run.digest_worker_tried) {
        run.digest_worker_tried = true;
        run.digest_worker = DigestWorker::start();
    }
    return run.digest_worker.get();
}

Result<Flow> unpack_entry_data(ExtractionRun& run, const zip::ArchiveFile& entry, FileSink& sink) {
    if (entry.compressed_size == 0 && entry.unpacked_size == 0) return Flow::go_on;
    switch (entry.method) {
        case zip::kMethodStored: return copy_stored(run, entry, sink);
        case zip::kMethodDeflated:
            return run.inflater == Inflater::zlib ? inflate_entry(run, entry, sink) : inflate_entry_isal(run, entry, sink);
        default: return fail(unsafe_entry_error("méthode de compression non admise", entry.path));
    }
}

}  // namespace korvendil::archive::extract
