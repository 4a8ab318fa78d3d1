#include "archive/zip/archive_reader.hpp"

#include <unistd.h>

#include <cerrno>
#include <limits>

namespace korvendil::archive::zip {

using errors::IoError;
using errors::IoErrorKind;

std::expected<std::uint64_t, IoError> FdArchiveReader::length() {
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) return std::unexpected(IoError::last_os_error());
    return static_cast<std::uint64_t>(end);
}

std::expected<void, IoError> FdArchiveReader::read_exact_at(std::uint64_t offset,
                                                            std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        std::uint64_t position = 0;
        if (__builtin_add_overflow(offset, done, &position) ||
            position > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
            return std::unexpected(IoError::of_kind(IoErrorKind::UnexpectedEof));
        }
        const ssize_t got = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(position));
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(IoError::last_os_error());
        }
        if (got == 0) return std::unexpected(IoError::of_kind(IoErrorKind::UnexpectedEof));
        done += static_cast<std::size_t>(got);
    }
    return {};
}

}  // namespace korvendil::archive::zip
