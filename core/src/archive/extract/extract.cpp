#include "archive/extract/extract.hpp"

#include <cerrno>
#include <new>

#include "archive/extract/entry_data.hpp"
#include "archive/extract/staging.hpp"
#include "fsutil/fd.hpp"

namespace korvendil::archive::extract {

using errors::IoError;

namespace {

// One file, from its creation to its closing; none when a cancel stopped it.
Result<std::optional<ExtractedFile>> extract_file(ExtractionRun& run, int staging_fd, const zip::ArchiveFile& entry) {
    UniqueFd file = TRY(create_staging_file(staging_fd, entry.path));
    FileSink sink{.fd = file.get(), .path = entry.path, .declared = entry.unpacked_size,
                  .worker = digest_worker_for(run, entry.unpacked_size)};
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
    if (TRY(std::move(unpacked)) == Flow::stop) return std::optional<ExtractedFile>{};

    if (sink.written != entry.unpacked_size) {
        return fail(corrupt_entry_error("taille différente de la taille déclarée", entry.path));
    }
    if (sink.digest.crc32() != entry.crc32) return fail(corrupt_entry_error("CRC différent du CRC déclaré", entry.path));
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

ExtractResult extract_into_staging(zip::ArchiveReader& archive,
                                                                       const zip::ArchiveIndex& index,
                                                                       const std::filesystem::path& staging,
                                                                       ExtractProgress& progress) {
    const UniqueFd staging_fd = TRY(open_empty_staging(staging));

    for (const std::string& folder : index.directories) {
        TRY(staging_target_path(staging, folder));
        TRY(create_staging_folder(staging_fd.get(), folder));
    }

    ExtractionRun run{.archive = archive, .progress = progress};
    std::vector<ExtractedFile> files;
    files.reserve(index.files.size());
    for (const zip::ArchiveFile& entry : index.files) {
        TRY(staging_target_path(staging, entry.path));
        std::optional<ExtractedFile> file = TRY(extract_file(run, staging_fd.get(), entry));
        if (!file) return std::optional<std::vector<ExtractedFile>>{};
        files.push_back(std::move(*file));
    }
    return std::optional{std::move(files)};
}

}  // namespace

ExtractResult extract_archive(zip::ArchiveReader& archive,
                                                                  const zip::ArchiveIndex& index,
                                                                  const std::filesystem::path& staging,
                                                                  ExtractProgress& progress) {
    // Buffers, the hashing ring and the result list are allocated as the
    // extraction goes; running out of memory is an error like any other here.
    try {
        return extract_into_staging(archive, index, staging, progress);
    } catch (const std::bad_alloc&) {
        return fail(extract_write_error(IoError::from_errno(ENOMEM)));
    }
}

ExtractResult extract_archive(int archive_fd, const zip::ArchiveIndex& index,
                                                                  const std::filesystem::path& staging,
                                                                  ExtractProgress& progress) {
    zip::FdArchiveReader archive(archive_fd);
    return extract_archive(archive, index, staging, progress);
}

}  // namespace korvendil::archive::extract
