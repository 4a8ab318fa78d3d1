// The file operations a library move needs when a game's folder must cross
// from one volume to another: a durable copy of the folder tree, the bytes a
// tree holds (which also gives the storage figures), and telling a rename
// refused across volumes from other failures.
#pragma once

#include <cstdint>
#include <filesystem>

#include "errors/io_result.hpp"

namespace korvendil::engine {

// Copies the tree at `source` into `target`, a new folder (one level, 0777
// before the umask; an existing target fails with AlreadyExists). Folders are
// copied by recursion and regular files with their content and permission
// bits; links, devices, sockets and FIFOs are skipped (a FIFO would block the
// copy). Every copied file and folder is flushed to disk before the call
// returns. The first error is returned; what was copied up to it stays.
IoResult<void> copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& target);

// The bytes of the regular files of the tree at `path`, links not followed:
// a regular file gives its length, a link or device 0, a folder the sum over
// its entries (entries that cannot be read are skipped, a folder that cannot
// be listed gives 0). A missing path gives 0. Never fails.
std::uint64_t dir_size(const std::filesystem::path& path);

// True when the error is a rename refused across volumes (EXDEV).
bool is_cross_device(const errors::IoError& error);

}  // namespace korvendil::engine
