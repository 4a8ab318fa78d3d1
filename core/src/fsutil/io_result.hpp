// Results of the file operations: nothing or a value, or the I/O error as the
// system reported it. Callers wrap the error with their own context.
#pragma once

#include <expected>

#include "errors/io_error.hpp"
#include "errors/result.hpp"  // TRY works on these results too

namespace korvendil::fsutil {

template <typename T = void>
using IoResult = std::expected<T, errors::IoError>;

// The error of a call that failed with `errno`.
inline std::unexpected<errors::IoError> last_io_error() { return std::unexpected(errors::IoError::last_os_error()); }

// The refusal of a path that holds a NUL byte (InvalidInput): the system would
// act on the shorter path before the NUL.
inline std::unexpected<errors::IoError> nul_path_error() {
    return std::unexpected(errors::IoError::of_kind(errors::IoErrorKind::InvalidInput, "chemin contenant un octet nul"));
}

}  // namespace korvendil::fsutil
