/*
 * Serves positional reads from a borrowed descriptor and turns a short result into an error.
 */
#include "archive/zip/archive_reader.hpp"

#include <unistd.h>

#include <limits>

#include "fsutil/fd.hpp"

namespace korvendil::archive::zip {

using errors::IoError;
using errors::IoErrorKind;

IoResult<std::uint64_t> FdArchiveReader::length() {
    // This moves the descriptor's position to the end, which pread ignores.
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) return last_io_error();
    return static_cast<std::uint64_t>(end);
}

IoResult<void> FdArchiveReader::read_exact_at(std::uint64_t offset, std::span<std::uint8_t> out) {
    std::uint64_t last = 0;
    // The end of the range must fit off_t, or the cast below could yield a negative offset; such a
    // range counts as past the end.
    if (__builtin_add_overflow(offset, out.size(), &last) ||
        last > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return errors::io_error_of(IoErrorKind::UnexpectedEof);
    }
    const std::size_t got = TRY(fsutil::pread_full(fd_, out.data(), out.size(), static_cast<off_t>(offset)));
    if (got < out.size()) return errors::io_error_of(IoErrorKind::UnexpectedEof);
    return {};
}

}  // namespace korvendil::archive::zip
