/*
 * Finds the file-system type of the volume under a folder and sorts types into network and optical
 * ones. read_mount_fs_type resolves the folder's links, reads the whole table into memory and
 * passes both to find_mount_fs_type, which goes through the lines once and keeps the best match so
 * far. An empty result means the type is unknown, so callers must handle it apart from a type that
 * is on neither list. The code keeps no state between calls.
 */
#include "engine/library/mount_table.hpp"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <system_error>

#include "fsutil/fd.hpp"

namespace korvendil::engine {

namespace {

constexpr std::array<std::string_view, 14> kNetworkTypes = {
    "nfs",  "nfs4", "cifs",      "smb3",  "smbfs",      "9p",          "afs",
    "ceph", "glusterfs", "davfs", "fuse.sshfs", "fuse.rclone", "fuse.davfs2", "fuse.s3fs",
};
constexpr std::array<std::string_view, 2> kOpticalTypes = {"iso9660", "udf"};

// The mount table is small; a file beyond this is no mount table.
constexpr std::size_t kMaxMountTableBytes = 16 << 20;

bool is_octal_digit(char c) { return c >= '0' && c <= '7'; }

// The `index`-th field (0-based) of `head`, fields split at single spaces.
std::optional<std::string_view> nth_field(std::string_view head, std::size_t index) {
    // In "36 35 98:0 / /mnt/a rw", index 4 gives "/mnt/a". The last field has no space after it,
    // so substr takes the rest.
    for (std::size_t i = 0;; ++i) {
        const auto space = head.find(' ');
        if (i == index) return head.substr(0, space);
        if (space == std::string_view::npos) return std::nullopt;
        head.remove_prefix(space + 1);
    }
}

// True when `path` is `mount_point` or lies under it, by whole components.
bool lies_on(std::string_view path, std::string_view mount_point) {
    // The root needs its own case: it already ends in a slash, so the test below would look for a
    // second one at path[1] and reject "/home".
    if (mount_point == "/") return !path.empty() && path.front() == '/';
    if (!path.starts_with(mount_point)) return false;
    // "/mnt/games2" starts with "/mnt/games", but its character at index 10 is '2' and not a
    // slash, so it is not under that mount.
    return path.size() == mount_point.size() || path[mount_point.size()] == '/';
}

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
    auto fd = fsutil::open_fd(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (!fd) return std::nullopt;
    std::string text;
    std::array<char, 65536> buffer{};
    for (;;) {
        auto got = fsutil::read_full(fd->get(), buffer.data(), buffer.size());
        if (!got) return std::nullopt;
        text.append(buffer.data(), *got);
        // The end is found by a short read, not by the file's size, which /proc reports as 0. The
        // cap is tested only after a full buffer.
        if (*got < buffer.size()) return text;
        if (text.size() > kMaxMountTableBytes) return std::nullopt;
    }
}

}  // namespace

std::string decode_mount_escapes(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && is_octal_digit(field[i + 1]) &&
            is_octal_digit(field[i + 2]) && is_octal_digit(field[i + 3])) {
            // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space; "\777" gives 511, which becomes 255.
            const unsigned value = static_cast<unsigned>(field[i + 1] - '0') * 64 +
                                   static_cast<unsigned>(field[i + 2] - '0') * 8 +
                                   static_cast<unsigned>(field[i + 3] - '0');
            out.push_back(static_cast<char>(static_cast<unsigned char>(value % 256)));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

std::optional<std::string> find_mount_fs_type(const std::filesystem::path& canonical_path, std::string_view table) {
    const std::string& path = canonical_path.native();
    std::optional<std::pair<std::string, std::string>> best;  // mount point, type
    while (!table.empty()) {
        const auto end = table.find('\n');
        std::string_view line = table.substr(0, end);
        table.remove_prefix(end == std::string_view::npos ? table.size() : end + 1);

        // The number of optional fields before the separator varies, so the type is located from
        // the separator and not by a fixed index.
        const auto separator = line.find(" - ");
        if (separator == std::string_view::npos) return std::nullopt;
        // The line is split before decoding, because a decoded mount point may itself contain
        // spaces.
        const auto mount_field = nth_field(line.substr(0, separator), 4);
        if (!mount_field) return std::nullopt;
        std::string mount_point = decode_mount_escapes(*mount_field);
        std::string_view tail = line.substr(separator + 3);
        std::string_view type = tail.substr(0, tail.find(' '));

        // For "/mnt/a/x", a mount at "/mnt/a" (6 characters) beats "/" (1) in either order. With
        // >=, a later mount on the same point replaces the earlier one it covers.
        if (lies_on(path, mount_point) && (!best || mount_point.size() >= best->first.size()))
            best.emplace(std::move(mount_point), std::string(type));
    }
    if (!best) return std::nullopt;
    return best->second;
}

std::optional<std::string> read_mount_fs_type(const std::filesystem::path& folder,
                                              const std::filesystem::path& mount_table) {
    std::error_code ec;
    // Without this, a link would be matched by where it stands and not by the volume it leads to.
    // It fails when the folder does not exist.
    const auto canonical = std::filesystem::canonical(folder, ec);
    if (ec) return std::nullopt;
    const auto table = read_small_file(mount_table);
    if (!table) return std::nullopt;
    return find_mount_fs_type(canonical, *table);
}

bool is_network_fs_type(std::string_view type) {
    return std::ranges::find(kNetworkTypes, type) != kNetworkTypes.end();
}

bool is_optical_fs_type(std::string_view type) {
    return std::ranges::find(kOpticalTypes, type) != kOpticalTypes.end();
}

}  // namespace korvendil::engine
