// The rules that every identifier, version, platform id, archive file name,
// timestamp and address coming from the service, a manifest or a state file
// must pass before the core uses it. All are pure checks of UTF-8 text; none
// allocates, except `check_game_id` to build its error.
#pragma once

#include <array>
#include <string_view>

#include "errors/result.hpp"

namespace korvendil::ids {

// Game ids, creator slugs and the other identifiers of the catalogue,
// manifests, state files and requests: 1 to 48 bytes of a-z, 0-9 and '-', the
// first and last a letter or digit, and not a reserved device name.
bool is_valid_id(std::string_view text);

// Whether one path segment (or an identifier) is a reserved device name: its
// stem (up to the first '.'), without trailing spaces and upper-cased, is CON,
// PRN, AUX, NUL, CONIN$ or CONOUT$, or COM/LPT and one digit 0-9, '¹', '²' or '³'.
bool is_windows_reserved_name(std::string_view segment);

// Accepts a game id that passes `is_valid_id`; otherwise fails with
// `invalid_path` "identifiant de jeu invalide".
Result<void> check_game_id(std::string_view game_id);

// The version rule of releases, manifests and the launcher: three decimal
// numbers without leading zeros ("1.2.3"), optionally "-" and a suffix of 1 to
// 32 bytes of A-Z, a-z, 0-9, '.' and '-'. No "+build", no "v".
bool is_valid_version(std::string_view text);

// One known platform: its id, its operating-system family and its architecture.
struct PlatformEntry {
    std::string_view id;
    std::string_view os;
    std::string_view arch;
};

inline constexpr std::array<PlatformEntry, 6> KNOWN_PLATFORMS{{
    {"windows-x64", "windows", "x86_64"},
    {"linux-x64", "linux", "x86_64"},
    {"linux-arm64", "linux", "aarch64"},
    {"macos-x64", "macos", "x86_64"},
    {"macos-arm64", "macos", "aarch64"},
    {"macos-universal", "macos", "universal"},
}};

// True when the text equals one of the ids of `KNOWN_PLATFORMS`, byte for byte.
bool is_known_platform(std::string_view text);

// The row of `KNOWN_PLATFORMS` for a platform id, or null when it is unknown.
const PlatformEntry* find_platform(std::string_view id);

// A release archive's file name in a manifest: 5 to 125 bytes, ending in
// ".zip", the first byte a-z or 0-9, the bytes before ".zip" a-z, 0-9, '.' or '-'.
bool is_valid_archive_filename(std::string_view text);

// Exactly the timestamp text "YYYY-MM-DDTHH:MM:SSZ" with a real date (leap
// years counted, year 0000 leap) and time (hour < 24, minute and second < 60).
bool is_valid_utc_timestamp(std::string_view text);

// Addresses the service gives for news images and creators' links: at most 500
// bytes, "https://" and a non-empty authority of A-Z, a-z, 0-9, '.', ':' and
// '-' (no user information, no brackets), and no control byte, DEL, space,
// quote, '<', '>', '\\', '^', '`', '{', '|' or '}' anywhere.
bool is_valid_https_url(std::string_view text);

}  // namespace korvendil::ids
