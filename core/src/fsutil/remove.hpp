// Deleting files and folder trees robustly: read-only entries and folders
// without write rights are not an obstacle, and links are never followed.
#pragma once

#include <filesystem>

#include "errors/result.hpp"

namespace korvendil::fsutil {

// Removes a file; every error is ignored.
void remove_file_quietly(const std::filesystem::path& path);

// Deletes a file, a link or a whole folder tree. A missing path succeeds. When
// removing an entry is refused for lack of rights, the containing folder gets
// its owner's rights back and the removal is tried once more. A link is removed
// itself, never what it points to, even when named as "link/" or "link/.";
// a folder named "T/." is removed as T. A path whose last name is "." or ".."
// (".", "a/..") is refused with InvalidInput before anything is touched.
// Entries are removed in listing order and the first failure stops the deletion
// and is returned.
IoResult<void> remove_tree(const std::filesystem::path& path);

// Gives the owner the right to write: a file lacking its owner's write bit gets
// it (0200), a folder lacking any of its owner's bits gets them all (0700).
// Group and world rights never change, and links are left alone. Every error is
// ignored.
void make_writable(const std::filesystem::path& path);

}  // namespace korvendil::fsutil
