/*
 * Copies a folder tree so that it survives a crash, and adds up the bytes a tree holds.
 * copy_dir_recursive allocates one buffer and hands it down through copy_tree, which recurses into
 * subfolders and passes regular files to copy_regular_file. The first error goes straight back up,
 * leaving the partial copy for the caller to remove. move_game.cpp then compares dir_size of both
 * trees; links and special files count in neither.
 */
#include "engine/library/library_move_copy.hpp"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <system_error>
#include <vector>

#include "fsutil/atomic_write.hpp"
#include "fsutil/fd.hpp"

namespace korvendil::engine {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kCopyChunk = 1 << 20;

std::unexpected<errors::IoError> error_of(const std::error_code& ec) { return errors::io_error_from(ec.value()); }

// Copies one regular file to a new file, then gives it the source's
// permission bits and flushes it. A source that stopped being a regular file
// since it was listed is skipped.
IoResult<void> copy_regular_file(const fs::path& from, const fs::path& to, std::vector<char>& buffer) {
    // The entry may have changed since it was listed: O_NOFOLLOW refuses a link, and O_NONBLOCK
    // keeps a FIFO from blocking the open before fstat can rule it out.
    auto in = fsutil::open_fd(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (!in) return std::unexpected(in.error());
    struct stat st{};
    if (::fstat(in->get(), &st) != 0) return last_io_error();
    if (!S_ISREG(st.st_mode)) return {};

    auto out = fsutil::open_fd(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (!out) return std::unexpected(out.error());
    for (;;) {
        auto got = fsutil::read_full(in->get(), buffer.data(), buffer.size());
        if (!got) return std::unexpected(got.error());
        if (*got > 0) {
            if (auto put = fsutil::write_all(out->get(), buffer.data(), *got); !put) return put;
        }
        // A short read means the end of the file; a file of exactly 1 MiB takes a second round
        // that reads 0 bytes.
        if (*got < buffer.size()) break;
    }
    // fchmod ignores the umask, so the bits arrive unchanged; the mask 0777 drops the set-id and
    // sticky bits.
    if (::fchmod(out->get(), st.st_mode & 0777) != 0) return last_io_error();
    if (auto synced = fsutil::fsync_retrying(out->get()); !synced) return synced;
    return out->close();
}

IoResult<void> copy_tree(const fs::path& source, const fs::path& target, std::vector<char>& buffer) {
    if (::mkdir(target.c_str(), 0777) != 0) return last_io_error();
    std::error_code ec;
    fs::directory_iterator entries(source, ec);
    if (ec) return error_of(ec);
    for (; entries != fs::directory_iterator(); entries.increment(ec)) {
        if (ec) return error_of(ec);
        const fs::path& from = entries->path();
        const auto status = fs::symlink_status(from, ec);
        if (ec) return error_of(ec);
        const fs::path to = target / from.filename();
        if (status.type() == fs::file_type::directory) {
            if (auto copied = copy_tree(from, to, buffer); !copied) return copied;
        } else if (status.type() == fs::file_type::regular) {
            if (auto copied = copy_regular_file(from, to, buffer); !copied) return copied;
        }
    }
    // A failed increment yields the end iterator, so the loop stops as if the folder were done;
    // this test tells the two apart.
    if (ec) return error_of(ec);
    fsutil::sync_directory(target);
    return {};
}

// Tested before adding: with a one below the maximum and b = 2, the room left is 1, so the maximum
// is returned instead of a sum wrapped to 0.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

IoResult<void> copy_dir_recursive(const fs::path& source, const fs::path& target) {
    std::vector<char> buffer(kCopyChunk);
    if (auto copied = copy_tree(source, target, buffer); !copied) return copied;
    // The target's own name is an entry of its parent, which copy_tree does not flush.
    fsutil::sync_directory(target.parent_path());
    return {};
}

std::uint64_t dir_size(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    if (ec) return 0;
    if (status.type() == fs::file_type::regular) {
        const auto size = fs::file_size(path, ec);
        return ec ? 0 : size;
    }
    if (status.type() != fs::file_type::directory) return 0;
    fs::directory_iterator entries(path, ec);
    if (ec) return 0;
    std::uint64_t total = 0;
    for (; !ec && entries != fs::directory_iterator(); entries.increment(ec))
        total = saturating_add(total, dir_size(entries->path()));
    return total;
}

bool is_cross_device(const errors::IoError& error) {
    return error.kind == errors::IoErrorKind::CrossesDevices || error.os_error == EXDEV;
}

}  // namespace korvendil::engine
