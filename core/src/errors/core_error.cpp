/*
 * Builds the core's errors and gives them their two outward forms, a JSON object and a log line.
 * I/O errors enter by two routes: `wrap_io_error` sorts them into disk_space or io, while
 * `network_io_error` files them under network with their full description.
 */
#include "errors/core_error.hpp"

#include <cerrno>

#include <fmt/format.h>

namespace korvendil::errors {

namespace {

// Indexed by the numeric value of `ErrorKind`, so the order must follow the enum. The assertion
// below checks only the count: two swapped entries would still compile and give wrong codes.
constexpr const char* kCodes[] = {
    "network", "server", "disk_space", "io", "hash_mismatch", "signature_invalid",
    "manifest_invalid", "archive_unsafe", "archive_corrupt", "exe_missing", "game_running",
    "not_installed", "revoked", "rollback_rejected", "launcher_outdated", "blocked_by_windows",
    "busy", "invalid_path", "cancelled", "unknown", "incompatible_platform", "exec_not_allowed",
};
static_assert(std::size(kCodes) == kErrorKindCount);

}  // namespace

CoreError make_core_error(ErrorKind kind, std::string_view message) {
    return CoreError{std::string(message), kind};
}

const char* error_kind_code(ErrorKind kind) { return kCodes[static_cast<std::size_t>(kind)]; }

json::JsonValue core_error_to_json(const CoreError& error) {
    return json::make_json_object({
        {"code", json::make_json_string(error_kind_code(error.kind))},
        {"message", json::make_json_string(error.message)},
    });
}

std::string format_core_error(const CoreError& error) {
    return fmt::format("{} : {}", error_kind_code(error.kind), error.message);
}

// A system number, when present, decides alone and the stored kind is ignored. Without one, only
// StorageFull counts as full.
bool is_disk_full_error(const IoError& error) {
    if (error.os_error) return *error.os_error == ENOSPC || *error.os_error == EDQUOT;
    return error.kind == IoErrorKind::StorageFull;
}

// On Linux, number 28 (ENOSPC) with the context "copy" gives "copy : StorageFull (code 28)" and
// disk_space; a bare TimedOut gives "copy : TimedOut" and io.
CoreError wrap_io_error(std::string_view context, const IoError& error) {
    std::string cause;
    if (error.os_error) {
        // A system error is named after its number, whatever kind it was built with.
        const IoErrorKind named = io_error_kind_from_errno(*error.os_error);
        cause = fmt::format("{} (code {})", io_error_kind_name(named), *error.os_error);
    } else {
        cause = io_error_kind_name(error.kind);
    }
    ErrorKind kind = is_disk_full_error(error) ? ErrorKind::disk_space : ErrorKind::io;
    return CoreError{fmt::format("{} : {}", context, cause), kind};
}

CoreError http_error(std::string_view context, std::string_view client_description) {
    return CoreError{fmt::format("{} : {}", context, client_description), ErrorKind::network};
}

CoreError network_io_error(std::string_view context, const IoError& error) {
    return CoreError{fmt::format("{} : {}", context, io_error_description(error)), ErrorKind::network};
}

}  // namespace korvendil::errors
