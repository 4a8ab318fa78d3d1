// Results of file and socket operations: nothing or a value, or the I/O error
// as the system reported it. Callers wrap the error with their own context.
#pragma once

#include <expected>

#include "errors/io_error.hpp"

namespace korvendil::errors {

template <typename T = void>
using IoResult = std::expected<T, IoError>;

// The error of a call that failed with `errno`.
inline std::unexpected<IoError> last_io_error() { return std::unexpected(IoError::last_os_error()); }

// The error of a call that failed with `errno_value`.
inline std::unexpected<IoError> io_error_from(int errno_value) { return std::unexpected(IoError::from_errno(errno_value)); }

// An error raised by the program itself, without a system number.
inline std::unexpected<IoError> io_error_of(IoErrorKind kind, std::string text = {}) {
    return std::unexpected(IoError::of_kind(kind, std::move(text)));
}

}  // namespace korvendil::errors

namespace korvendil {

using errors::IoResult;
using errors::last_io_error;

}  // namespace korvendil
