// The rules every archive entry name (and a manifest's executable path) must
// pass: a plain relative path, safe and portable on every common file system,
// in one canonical form.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace korvendil::archive::names {

inline constexpr std::size_t kMaxNameUnits = 200;     // UTF-16 code units
inline constexpr std::size_t kMaxSegmentUnits = 100;  // UTF-16 code units
inline constexpr std::size_t kMaxSegments = 16;

struct EntryName {
    std::string path;        // '\' made '/', one trailing '/' removed, nothing else changed
    bool is_folder = false;  // the name ended with '/'

    friend bool operator==(const EntryName&, const EntryName&) = default;
};

// Checks a name (valid UTF-8) and returns its normalised path with its folder
// mark, or the reason of the first rule it breaks ("nom vide", "chemin
// absolu", "segment « . » ou « .. »", ...). NFC is required, not applied.
std::expected<EntryName, std::string_view> check_entry_name(std::string_view name);

// Whether a file name contains ".so." anywhere, as versioned shared libraries do.
bool is_shared_library_name(std::string_view file_name);

}  // namespace korvendil::archive::names
