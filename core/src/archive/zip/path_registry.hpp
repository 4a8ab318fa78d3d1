// The case-insensitive registry of an archive's paths: two entries whose paths
// differ only by case, or one path that is both a file and a folder, would
// collide on case-insensitive file systems and are refused.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>

namespace korvendil::archive::zip {

enum class PathKind : std::uint8_t { folder, file };

struct PathRegistry {
    struct Registered {
        std::string path;  // as first registered
        PathKind kind;
    };
    // Keyed by the path with every character lower-cased (first character of
    // its Unicode lower-case mapping).
    std::unordered_map<std::string, Registered> by_key;
};

// Registers each parent of `path` as a folder, then `path` itself as `kind`.
// Fails with the refusal message: a case-only difference, a file seen twice,
// or a path that is both a file and a folder.
std::expected<void, std::string> register_entry_path(PathRegistry& registry, std::string_view path,
                                                     PathKind kind);

// The registry key of a path (valid UTF-8).
std::string path_registry_key(std::string_view path);

}  // namespace korvendil::archive::zip
