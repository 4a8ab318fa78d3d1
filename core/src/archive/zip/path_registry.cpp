/*
 * Detects colliding paths by keeping each path and each of its parent folders in one hash map,
 * under a lower-cased key and beside the spelling that came first. A path is walked from its
 * outermost parent down to itself, and each step is compared with what the map holds under the
 * same key. The first conflict ends the walk, and the steps registered before it stay in the map.
 */
#include "archive/zip/path_registry.hpp"

#include <utf8proc.h>

#include <fmt/format.h>

#include "text/utf8.hpp"

namespace korvendil::archive::zip {
namespace {

char32_t lower_case(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
    // utf8proc's simple mapping is the first character of the full lower-case
    // mapping for every character that has one.
    return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
}

std::expected<void, std::string> register_one(PathRegistry& registry, std::string_view key, std::string_view path,
                                              PathKind kind) {
    // An existing element is left untouched, so messages quote the first spelling.
    auto [it, inserted] = registry.by_key.try_emplace(std::string(key), PathRegistry::Registered{std::string(path), kind});
    if (inserted) return {};
    const PathRegistry::Registered& known = it->second;
    // Spelling is compared before kind: a file "Data" and a folder "data" are reported as a case
    // difference.
    if (known.path != path) {
        return std::unexpected(fmt::format("« {} » et « {} » ne diffèrent que par la casse", known.path, path));
    }
    // Normal for shared parents: "a/b" and "a/c" both register "a".
    if (known.kind == PathKind::folder && kind == PathKind::folder) return {};
    if (known.kind == PathKind::file && kind == PathKind::file) {
        return std::unexpected(fmt::format("« {} » apparaît deux fois", path));
    }
    return std::unexpected(fmt::format("« {} » est à la fois un fichier et un dossier", path));
}

}  // namespace

std::string path_registry_key(std::string_view path) {
    std::string key;
    key.reserve(path.size());
    for (std::size_t pos = 0; pos < path.size();) {
        const auto byte = static_cast<unsigned char>(path[pos]);
        if (byte < 0x80) {
            key += static_cast<char>(lower_case(byte));
            ++pos;
            continue;
        }
        const std::size_t start = pos;
        const auto c = text::decode_utf8_at(path, pos);
        if (!c) {  // not a character: kept as it is
            key += path[start];
            // Set from start, so that the loop moves on by one byte wherever the failed decoding
            // left pos.
            pos = start + 1;
            continue;
        }
        text::append_utf8(key, lower_case(*c));
    }
    return key;
}

std::expected<void, std::string> register_entry_path(PathRegistry& registry, std::string_view path,
                                                     PathKind kind) {
    // Lower-casing keeps every '/' and their order, so the key of each parent
    // is the key up to the matching '/'.
    const std::string key = path_registry_key(path);
    // The two slash positions advance in step but can differ, since lower-casing may change a
    // character's length. The Kelvin sign takes 3 bytes and its lower case "k" takes 1, so the
    // first slash after it is at 3 in the path and at 1 in the key.
    std::size_t key_slash = key.find('/');
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
        const std::string_view parent_key = std::string_view(key).substr(0, key_slash);
        if (auto registered = register_one(registry, parent_key, path.substr(0, slash), PathKind::folder);
            !registered) {
            return registered;
        }
        key_slash = key.find('/', key_slash + 1);
    }
    return register_one(registry, key, path, kind);
}

}  // namespace korvendil::archive::zip
