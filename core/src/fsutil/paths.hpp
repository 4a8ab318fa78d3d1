// Path rules that never touch the disk: component lists and their comparison,
// file-name suffixes, the parent folder, and the conversions between paths and
// the texts that JSON files hold.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/result.hpp"

namespace korvendil::fsutil {

// The path's components as texts: "/" for the root, then each named component
// (bytes that are not UTF-8 become U+FFFD). Repeated and trailing slashes and
// interior "." components give nothing. None when the path holds a ".."
// component anywhere or begins with ".". The empty path gives an empty list.
std::optional<std::vector<std::string>> split_path_components(const std::filesystem::path& path);

// A copy of the path. Only Windows paths carry a verbatim prefix, so on Linux
// the copy always equals the input.
std::filesystem::path strip_verbatim_prefix(const std::filesystem::path& path);

// True when both paths have non-empty, equal component lists (case matters).
// Components compare as bytes, so names that are not UTF-8 stay distinct.
bool is_same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// True when the folder's component list is non-empty and a proper prefix of the
// path's: a folder is not inside itself, and a relative path is never inside an
// absolute folder.
bool is_path_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

// The path whose last component has `suffix` appended ("settings.json" and
// ".bak" give "settings.json.bak"). A path without a last component ("", "/",
// "..") gets the suffix as a new last component.
std::filesystem::path append_to_file_name(const std::filesystem::path& path, std::string_view suffix);

// The path's last named component, as its bytes; none for "", "/", "." and
// paths ending in "..".
std::optional<std::string> last_component(const std::filesystem::path& path);

// The path without its last component ("a" gives "", "/a" gives "/"); none for
// the empty path and the root alone.
std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path);

// The path as UTF-8 text for JSON files and messages; each invalid UTF-8
// sequence becomes U+FFFD.
std::string lossy_path_text(const std::filesystem::path& path);

// True when the path holds a NUL byte: the system would act on the shorter
// path before it, so every file operation refuses such a path.
bool has_nul_byte(const std::filesystem::path& path);

// The refusal of a path that holds a NUL byte (InvalidInput): the system would
// act on the shorter path before the NUL.
inline std::unexpected<errors::IoError> nul_path_error() {
    return errors::io_error_of(errors::IoErrorKind::InvalidInput, "chemin contenant un octet nul");
}

// The path without a final "/" or "/." ending, repeated or mixed ("a/", "a//",
// "a/.", "a/./"); the root stays "/". The system resolves a final link named
// with such an ending to what it points to, even under O_NOFOLLOW, so a call
// that must not follow a link works on this form.
std::filesystem::path without_final_self_reference(const std::filesystem::path& path);

// The path a JSON text names; none when the text holds a NUL byte.
std::optional<std::filesystem::path> path_from_json_text(std::string_view text);

}  // namespace korvendil::fsutil
