// The core's error value: a French message for people and a code for programs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "errors/io_error.hpp"
#include "json/json.hpp"

namespace korvendil::errors {

enum class ErrorKind : std::uint8_t {
    network, server, disk_space, io, hash_mismatch, signature_invalid, manifest_invalid,
    archive_unsafe, archive_corrupt, exe_missing, game_running, not_installed, revoked,
    rollback_rejected, launcher_outdated, blocked_by_windows, busy, invalid_path, cancelled,
    unknown, incompatible_platform, exec_not_allowed,
};
inline constexpr std::size_t kErrorKindCount = 22;
static_assert(static_cast<std::size_t>(ErrorKind::exec_not_allowed) + 1 == kErrorKindCount,
              "every error kind has its code");

struct CoreError {
    std::string message;  // by convention a context, " : " and the cause
    ErrorKind kind = ErrorKind::unknown;

    friend bool operator==(const CoreError&, const CoreError&) = default;
};

CoreError make_core_error(ErrorKind kind, std::string_view message);

// "network", "server", … as the page, tasks.json and the JSON form use them.
const char* error_kind_code(ErrorKind kind);

// {"code": …, "message": …}, in that order.
json::JsonValue core_error_to_json(const CoreError& error);

// "{code} : {message}", the form every log line reporting an error uses.
std::string format_core_error(const CoreError& error);

// "{context} : {kind name}[ (code N)]", of kind disk_space when the volume is full, else io.
CoreError wrap_io_error(std::string_view context, const IoError& error);

// True for StorageFull, and for the system errors ENOSPC and EDQUOT.
bool is_disk_full_error(const IoError& error);

// "{context} : {the HTTP client's description}", of kind network.
CoreError http_error(std::string_view context, std::string_view client_description);

// "{context} : {the I/O error's full description}", of kind network.
CoreError network_io_error(std::string_view context, const IoError& error);

}  // namespace korvendil::errors
