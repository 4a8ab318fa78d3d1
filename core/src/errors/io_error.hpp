// A file-system or socket failure as the layers below the core report it: an
// I/O error kind and, for failures reported by the system, its error number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvendil::errors {

enum class IoErrorKind : std::uint8_t {
    NotFound, PermissionDenied, ConnectionRefused, ConnectionReset, HostUnreachable,
    NetworkUnreachable, ConnectionAborted, NotConnected, AddrInUse, AddrNotAvailable,
    NetworkDown, BrokenPipe, AlreadyExists, WouldBlock, NotADirectory, IsADirectory,
    DirectoryNotEmpty, ReadOnlyFilesystem, FilesystemLoop, StaleNetworkFileHandle,
    InvalidInput, InvalidData, TimedOut, WriteZero, StorageFull, NotSeekable,
    QuotaExceeded, FileTooLarge, ResourceBusy, ExecutableFileBusy, Deadlock,
    CrossesDevices, TooManyLinks, InvalidFilename, ArgumentListTooLong, Interrupted,
    Unsupported, UnexpectedEof, OutOfMemory, InProgress, TooManyOpenFiles,
    InputOutputError, Other, Uncategorized,
};

struct IoError {
    IoErrorKind kind = IoErrorKind::Other;
    std::optional<int> os_error;  // the system error number, when the system reported it
    std::string text;             // own description of a non-system error, if any

    // A failure the system reported with `errno_value`; the kind follows the number.
    static IoError from_errno(int errno_value);
    // The current `errno`.
    static IoError last_os_error();
    // A failure raised by the program itself, without a system number.
    static IoError of_kind(IoErrorKind kind, std::string text = {});
};

// "NotFound", "PermissionDenied", …
const char* io_error_kind_name(IoErrorKind kind);

// The kind a Linux error number stands for; Uncategorized when it is not listed.
IoErrorKind io_error_kind_from_errno(int errno_value);

// The full standard description: for a system error its English text and
// " (os error N)", else the error's own text (or its kind name when it has none).
std::string io_error_description(const IoError& error);

}  // namespace korvendil::errors
