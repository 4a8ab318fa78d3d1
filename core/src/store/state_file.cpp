/*
 * Reads state files with a size cap and sorts failures into absent and unreadable, the distinction
 * on which the load rule depends. `read_state_json` parses what `read_state_bytes` returns, and
 * `state_file_holds` uses the same reader to compare a file and its ".bak" copy with a given text.
 */
#include "store/state_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include "errors/io_error.hpp"
#include "fsutil/fd.hpp"

namespace korvendil::store {

namespace {

using errors::IoErrorKind;

bool usable_metadata(const struct stat& st, std::uint64_t max_bytes) {
    return S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= max_bytes;
}

}  // namespace

std::expected<std::string, StateReadFailure> read_state_bytes(const std::filesystem::path& path,
                                                              std::uint64_t max_bytes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // Only a missing file is absent; any other failure is unreadable, so the load rule reports
        // it before using the defaults.
        if (errors::io_error_kind_from_errno(errno) == IoErrorKind::NotFound)
            return std::unexpected(StateReadFailure::absent);
        return std::unexpected(StateReadFailure::unreadable);
    }
    if (!usable_metadata(st, max_bytes)) return std::unexpected(StateReadFailure::unreadable);

    // O_NONBLOCK: a fifo put in the file's place after the check must not hang
    // start-up. The opened file is checked again for the same reason.
    auto opened = fsutil::open_fd(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (!opened) return std::unexpected(StateReadFailure::unreadable);
    const fsutil::UniqueFd file = std::move(*opened);
    if (::fstat(file.get(), &st) != 0 || !usable_metadata(st, max_bytes))
        return std::unexpected(StateReadFailure::unreadable);

    // Never more than the cap, even when the file grows while it is read.
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t filled = 0;
    char spill[65536];
    // The first pass fills the buffer sized by fstat, later ones go through `spill` to find the
    // end or added bytes. An unchanged 10-byte file takes two passes: 10 bytes, then 0, which ends
    // the loop.
    for (;;) {
        const bool in_place = filled < bytes.size();
        char* target = in_place ? bytes.data() + filled : spill;
        const std::size_t room = in_place ? bytes.size() - filled : sizeof spill;
        auto read = fsutil::read_full(file.get(), target, room);
        if (!read) return std::unexpected(StateReadFailure::unreadable);
        const std::size_t n = *read;
        if (!in_place) {
            if (filled + n > max_bytes) return std::unexpected(StateReadFailure::unreadable);
            bytes.append(spill, n);
        }
        filled += n;
        if (n < room) break;  // the end of the file
    }
    // A file that shrank after fstat leaves unread zero bytes at the end; they are cut off here.
    bytes.resize(filled);
    return bytes;
}

// True only when both files are regular, have mode 0600 exactly and hold `text` byte for byte.
// lstat makes a symbolic link fail, even one leading to the right content.
bool state_file_holds(const std::filesystem::path& path, std::string_view text) {
    for (const std::filesystem::path& file : {path, std::filesystem::path(path.native() + ".bak")}) {
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 07777) != 0600) return false;
        // Comparing sizes first spares reading a file that cannot match.
        if (static_cast<std::uint64_t>(st.st_size) != text.size()) return false;
        auto bytes = read_state_bytes(file);
        if (!bytes || *bytes != text) return false;
    }
    return true;
}

// A file that exists but does not parse is unreadable, never absent.
std::expected<json::JsonValue, StateReadFailure> read_state_json(const std::filesystem::path& path) {
    auto bytes = read_state_bytes(path);
    if (!bytes) return std::unexpected(bytes.error());
    auto value = json::parse_json_bytes(*bytes);
    if (!value) return std::unexpected(StateReadFailure::unreadable);
    return std::move(*value);
}

}  // namespace korvendil::store
