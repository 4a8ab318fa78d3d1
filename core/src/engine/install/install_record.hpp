// The install record of a game, installs/<game_id>.json in the config folder:
// {"release_id": …, "files": [[path, size, sha256], …]}, written by the
// install pipeline and read back to prove the installed files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "json/json.hpp"

namespace korvendil::engine {

// One installed file: its '/'-separated path inside the game folder, its size
// in bytes and the lower-case hex SHA-256 of its content.
struct InstalledFileEntry {
    std::string path;
    std::uint64_t size = 0;
    std::string sha256;

    friend bool operator==(const InstalledFileEntry&, const InstalledFileEntry&) = default;
};

// The "files" of a record: none unless it is an array whose every element is
// an array of at least three elements, a string, an unsigned integer (a
// float such as 12.0 is not one) and a string.
std::optional<std::vector<InstalledFileEntry>> install_record_files(const json::JsonValue& record);

// The same from the record file (a state file: regular, at most 64 MiB, UTF-8
// JSON); none when it cannot be read.
std::optional<std::vector<InstalledFileEntry>> read_install_record_files(const std::filesystem::path& record_path);

}  // namespace korvendil::engine
