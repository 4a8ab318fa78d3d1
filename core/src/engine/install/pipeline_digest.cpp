/*
 * Gives out a descriptor on the archive once its type, length and digest have been checked through
 * that same descriptor. The digest comes from the download when it covers this very file, and
 * otherwise from a full read. Errors are split in two kinds, because the caller deletes the part
 * on a mismatch but keeps it when reading failed.
 */
#include "engine/install/pipeline_digest.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

#include "fsutil/sha256.hpp"

namespace korvendil::engine {

namespace {

CoreError read_error(const errors::IoError& error) { return errors::wrap_io_error("lecture de l'archive", error); }

std::unexpected<CoreError> digest_mismatch() {
    return fail(ErrorKind::hash_mismatch, "l'archive téléchargée ne correspond pas à son empreinte signée");
}

// The digest of the first `size` bytes read by position; none on a cancel.
Result<std::optional<fsutil::Sha256Digest>> digest_descriptor(int fd, std::uint64_t size, const TaskControl& control) {
    fsutil::Sha256 digest;
    auto buffer = std::make_unique<std::uint8_t[]>(fsutil::kSha256ChunkSize);
    // The last read is shortened to what remains, so bytes appended after the size check are not
    // hashed.
    for (std::uint64_t at = 0; at < size;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(fsutil::kSha256ChunkSize, size - at));
        auto got = fsutil::pread_full(fd, buffer.get(), want, static_cast<off_t>(at));
        if (!got) return fail(read_error(got.error()));
        if (*got != want) return digest_mismatch();  // the file shrank under us
        digest.update({buffer.get(), want});
        at += want;
        // Looked at after each chunk, the last included, so a cancel during the final read still
        // wins. A pause request is ignored.
        if (control.load() == kTaskCancel) return std::nullopt;
    }
    auto result = digest.finish();
    if (!result) return fail(read_error(errors::IoError::of_kind(errors::IoErrorKind::OutOfMemory)));
    return result;
}

}  // namespace

Result<std::optional<fsutil::UniqueFd>> open_verified_archive(const std::filesystem::path& part, std::uint64_t size,
                                                               std::string_view sha256, const TaskControl& control,
                                                               const std::optional<WrittenArchive>& written) {
    // O_NOFOLLOW makes the open fail if the part's own name is a symbolic link.
    auto fd = fsutil::open_fd(part.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (!fd) return fail(read_error(fd.error()));
    struct stat info {};
    if (::fstat(fd->get(), &info) != 0) return fail(read_error(errors::IoError::last_os_error()));
    // The cheap length check spares hashing a file that cannot match.
    if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) != size) return digest_mismatch();

    std::optional<fsutil::Sha256Digest> digest;
    // Another device or inode means the path now names a different file from the one hashed while
    // downloading, so that digest says nothing about it.
    if (written && written->device == info.st_dev && written->inode == info.st_ino) {
        digest = written->sha256;
    } else {
        digest = TRY(digest_descriptor(fd->get(), size, control));
    }
    if (!digest) return std::optional<fsutil::UniqueFd>{};
    if (fsutil::hex_digest(*digest) != sha256) return digest_mismatch();
    return std::optional<fsutil::UniqueFd>(std::move(*fd));
}

}  // namespace korvendil::engine
