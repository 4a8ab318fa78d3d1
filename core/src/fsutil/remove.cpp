#include "fsutil/remove.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "fsutil/paths.hpp"

namespace korvendil::fsutil {

namespace {

bool is_permission_error(int e) { return e == EACCES || e == EPERM; }

// The mode with the owner's rights that deleting needs: write on a file, read,
// write and search on a folder. Equal to `mode` when nothing is missing.
mode_t owner_writable_mode(mode_t mode) {
    mode_t perms = mode & 07777;
    if (S_ISDIR(mode)) return perms | S_IRWXU;
    return perms | S_IWUSR;
}

bool lacks_owner_rights(mode_t mode) { return (mode & 07777) != owner_writable_mode(mode); }

// make_writable for a folder already open.
void make_open_folder_writable(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && lacks_owner_rights(st.st_mode)) ::fchmod(fd, owner_writable_mode(st.st_mode));
}

IoResult<void> remove_contents(int folder_fd);

// Removes the entry `name` of the open folder, and its tree when it is a folder.
IoResult<void> remove_entry_at(int folder_fd, const char* name) {
    struct stat st {};
    if (::fstatat(folder_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return {};
        return last_io_error();
    }
    const bool folder = S_ISDIR(st.st_mode);
    if (folder) {
        int fd = ::openat(folder_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return last_io_error();
        TRY(remove_contents(fd));
    }
    const int flags = folder ? AT_REMOVEDIR : 0;
    if (::unlinkat(folder_fd, name, flags) == 0) return {};
    int e = errno;
    if (e == ENOENT) return {};
    if (is_permission_error(e)) {
        // Deleting an entry needs write rights on the folder that holds it.
        make_open_folder_writable(folder_fd);
        if (::unlinkat(folder_fd, name, flags) == 0) return {};
        return last_io_error();
    }
    if (S_ISLNK(st.st_mode)) {
        if (::unlinkat(folder_fd, name, AT_REMOVEDIR) == 0) return {};
        return last_io_error();
    }
    return errors::io_error_from(e);
}

// Removes every entry of the folder open as `folder_fd`, and closes it.
IoResult<void> remove_contents(int folder_fd) {
    DIR* listing = ::fdopendir(folder_fd);
    if (!listing) {
        int e = errno;
        ::close(folder_fd);
        return errors::io_error_from(e);
    }
    IoResult<void> result;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (!entry) {
            if (errno != 0) result = last_io_error();
            break;
        }
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        result = remove_entry_at(::dirfd(listing), entry->d_name);
        if (!result) break;
    }
    ::closedir(listing);
    return result;
}

// A path ending in "/" or "/." ("link/", "T/.") is resolved by the system to
// what it names, a link's target included. When what stands at the path
// without that ending is a link or a folder, that is what must go, so it is
// used without the ending: the link itself, or the folder T itself (rmdir of
// "T/." would fail only after T's contents were gone); nothing there is a
// missing path. A file named "file/" keeps the ending, and the system refuses
// it as before.
std::filesystem::path entry_itself(const std::filesystem::path& path) {
    std::filesystem::path trimmed = without_final_self_reference(path);
    if (trimmed.native().size() == path.native().size()) return path;
    struct stat st {};
    if (::lstat(trimmed.c_str(), &st) != 0) return errno == ENOENT ? trimmed : path;
    return S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode) ? trimmed : path;
}

// "." and ".." name a folder that cannot be removed through that name (rmdir
// refuses them): refused before anything below them is touched.
bool names_self_or_parent(const std::filesystem::path& path) {
    auto name = path.filename().native();
    return name == "." || name == "..";
}

std::filesystem::path containing_folder(const std::filesystem::path& path) {
    auto parent = parent_folder(path);
    return parent && !parent->empty() ? *parent : std::filesystem::path(".");
}

}  // namespace

void remove_file_quietly(const std::filesystem::path& path) {
    if (has_nul_byte(path)) return;
    ::unlink(path.c_str());
}

void make_writable(const std::filesystem::path& path) {
    if (has_nul_byte(path)) return;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return;
    if (lacks_owner_rights(st.st_mode)) ::chmod(path.c_str(), owner_writable_mode(st.st_mode));
}

IoResult<void> remove_tree(const std::filesystem::path& given) {
    if (has_nul_byte(given)) return nul_path_error();
    const std::filesystem::path path = entry_itself(given);
    if (names_self_or_parent(path)) {
        return errors::io_error_of(errors::IoErrorKind::InvalidInput, "chemin se terminant par « . » ou « .. »");
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return {};
        return last_io_error();
    }
    const bool folder = S_ISDIR(st.st_mode);
    if (folder) {
        // Opened without following a link, so a folder swapped for a link
        // after the check above is not entered.
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return last_io_error();
        TRY(remove_contents(fd));
    }
    auto remove_self = [&] { return folder ? ::rmdir(path.c_str()) : ::unlink(path.c_str()); };
    if (remove_self() == 0) return {};
    int e = errno;
    if (e == ENOENT) return {};
    if (is_permission_error(e)) {
        make_writable(containing_folder(path));
        if (remove_self() == 0) return {};
        return last_io_error();
    }
    if (S_ISLNK(st.st_mode)) {
        if (::rmdir(path.c_str()) == 0) return {};
        return last_io_error();
    }
    return errors::io_error_from(e);
}

}  // namespace korvendil::fsutil
