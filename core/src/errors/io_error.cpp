/*
 * Describes I/O failures by a kind, an optional system error number and an optional text. Errors
 * come from a number, which fixes their kind, or directly from a kind with a text of the caller's.
 * The description prefers the number, then the text, then the bare kind name.
 */
#include "errors/io_error.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace korvendil::errors {

namespace {

// Indexed by the value of `IoErrorKind`, so entries must stand in the enum's order. The assertion
// compares only the size, and relies on Uncategorized being the last enumerator; a new kind needs
// its name at the same position here.
constexpr const char* kKindNames[] = {
    "NotFound", "PermissionDenied", "ConnectionRefused", "ConnectionReset", "HostUnreachable",
    "NetworkUnreachable", "ConnectionAborted", "NotConnected", "AddrInUse", "AddrNotAvailable",
    "NetworkDown", "BrokenPipe", "AlreadyExists", "WouldBlock", "NotADirectory", "IsADirectory",
    "DirectoryNotEmpty", "ReadOnlyFilesystem", "FilesystemLoop", "StaleNetworkFileHandle",
    "InvalidInput", "InvalidData", "TimedOut", "WriteZero", "StorageFull", "NotSeekable",
    "QuotaExceeded", "FileTooLarge", "ResourceBusy", "ExecutableFileBusy", "Deadlock",
    "CrossesDevices", "TooManyLinks", "InvalidFilename", "ArgumentListTooLong", "Interrupted",
    "Unsupported", "UnexpectedEof", "OutOfMemory", "InProgress", "TooManyOpenFiles",
    "InputOutputError", "Other", "Uncategorized",
};
static_assert(std::size(kKindNames) == static_cast<std::size_t>(IoErrorKind::Uncategorized) + 1);

}  // namespace

const char* io_error_kind_name(IoErrorKind kind) {
    return kKindNames[static_cast<std::size_t>(kind)];
}

// Some kinds, such as UnexpectedEof, WriteZero and Other, are never produced here and can only be
// set directly. Numbers without a case become Uncategorized, but `from_errno` keeps the number
// beside the kind, so the description stays exact.
IoErrorKind io_error_kind_from_errno(int e) {
    using K = IoErrorKind;
    switch (e) {
        case EPERM: case EACCES: return K::PermissionDenied;
        case ENOENT: return K::NotFound;
        case EINTR: return K::Interrupted;
        case EIO: return K::InputOutputError;
        case E2BIG: return K::ArgumentListTooLong;
        // EWOULDBLOCK has the same value as EAGAIN on Linux, so a second label for it would be a
        // duplicate case and not compile.
        case EAGAIN: return K::WouldBlock;
        case ENOMEM: return K::OutOfMemory;
        case EBUSY: return K::ResourceBusy;
        case EEXIST: return K::AlreadyExists;
        case EXDEV: return K::CrossesDevices;
        case ENOTDIR: return K::NotADirectory;
        case EISDIR: return K::IsADirectory;
        case EINVAL: return K::InvalidInput;
        case ENFILE: case EMFILE: return K::TooManyOpenFiles;
        case ETXTBSY: return K::ExecutableFileBusy;
        case EFBIG: return K::FileTooLarge;
        case ENOSPC: return K::StorageFull;
        case ESPIPE: return K::NotSeekable;
        case EROFS: return K::ReadOnlyFilesystem;
        case EMLINK: return K::TooManyLinks;
        case EPIPE: return K::BrokenPipe;
        case EDEADLK: return K::Deadlock;
        case ENAMETOOLONG: return K::InvalidFilename;
        case ENOSYS: case EOPNOTSUPP: return K::Unsupported;
        case ENOTEMPTY: return K::DirectoryNotEmpty;
        case ELOOP: return K::FilesystemLoop;
        case EADDRINUSE: return K::AddrInUse;
        case EADDRNOTAVAIL: return K::AddrNotAvailable;
        case ENETDOWN: return K::NetworkDown;
        case ENETUNREACH: return K::NetworkUnreachable;
        case ECONNABORTED: return K::ConnectionAborted;
        case ECONNRESET: return K::ConnectionReset;
        case ENOTCONN: return K::NotConnected;
        case ETIMEDOUT: return K::TimedOut;
        case ECONNREFUSED: return K::ConnectionRefused;
        case EHOSTUNREACH: return K::HostUnreachable;
        case EINPROGRESS: return K::InProgress;
        case ESTALE: return K::StaleNetworkFileHandle;
        case EDQUOT: return K::QuotaExceeded;
        default: return K::Uncategorized;
    }
}

// The text stays empty because the description is worked out from the number when it is asked for.
IoError IoError::from_errno(int errno_value) {
    return IoError{io_error_kind_from_errno(errno_value), errno_value, {}};
}

// Call this right after the failing call: any library call in between, even a successful one, may
// change `errno`.
IoError IoError::last_os_error() { return from_errno(errno); }

IoError IoError::of_kind(IoErrorKind kind, std::string text) {
    return IoError{kind, std::nullopt, std::move(text)};
}

std::string io_error_description(const IoError& error) {
    if (error.os_error) {
        // strerrordesc_np is the untranslated text: messages never depend on the locale.
        const char* desc = strerrordesc_np(*error.os_error);
        // A number the C library does not know has no text and yields null, so 9999 reads "Unknown
        // error 9999 (os error 9999)". A known one such as 2 reads "No such file or directory (os
        // error 2)".
        if (desc == nullptr) return fmt::format("Unknown error {} (os error {})", *error.os_error, *error.os_error);
        return fmt::format("{} (os error {})", desc, *error.os_error);
    }
    // Reached only without a system number; an empty text falls through to the kind's name, so the
    // description is never empty.
    if (!error.text.empty()) return error.text;
    return io_error_kind_name(error.kind);
}

}  // namespace korvendil::errors
