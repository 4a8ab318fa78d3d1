#include "archive/extract/staging.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <fmt/format.h>

#include "fsutil/paths.hpp"

namespace korvendil::archive::extract {

using errors::IoError;

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// The folders walked through are only anchors for the *at calls: an O_PATH
// descriptor serves and is cheaper to open.
constexpr int kAnchorFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A link meets O_NOFOLLOW as ELOOP (or, with O_PATH, O_DIRECTORY as ENOTDIR);
// a file (or device…) meets O_DIRECTORY as ENOTDIR.
bool is_not_a_folder(int error) { return error == ELOOP || error == ENOTDIR; }

Result<UniqueFd> open_folder_at(int parent_fd, const std::string& name, std::string_view folder_path) {
    const int fd = ::openat(parent_fd, name.c_str(), kAnchorFlags);
    if (fd >= 0) return UniqueFd(fd);
    const int error = errno;
    if (is_not_a_folder(error)) {
        return fail(unsafe_entry_error("dossier créé remplacé par un lien ou un point de réanalyse", folder_path));
    }
    return fail(extract_write_error(IoError::from_errno(error)));
}

// The entry's parent folder, reached from the staging folder segment by
// segment, and the entry's last segment.
struct Parent {
    UniqueFd folder;  // unset when the parent is the staging folder itself
    std::string name;
};

Result<Parent> open_parent(int staging_fd, std::string_view entry_path) {
    Parent parent;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = entry_path.find('/', start);
        if (slash == std::string_view::npos) break;
        const int at = parent.folder.get() >= 0 ? parent.folder.get() : staging_fd;
        parent.folder = TRY(open_folder_at(at, std::string(entry_path.substr(start, slash - start)),
                                           entry_path.substr(0, slash)));
        start = slash + 1;
    }
    parent.name = std::string(entry_path.substr(start));
    return parent;
}

// Whether `path`, not followed if it is a link, is the folder open as `fd`.
bool is_folder_opened(const std::filesystem::path& path, int fd) {
    struct stat named {};
    struct stat opened {};
    return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &opened) == 0 && S_ISDIR(named.st_mode) &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

int parent_fd(const Parent& parent, int staging_fd) { return parent.folder.get() >= 0 ? parent.folder.get() : staging_fd; }

}  // namespace

CoreError unsafe_entry_error(std::string_view message, std::string_view entry_path) {
    return errors::make_core_error(errors::ErrorKind::archive_unsafe, fmt::format("{} : « {} »", message, entry_path));
}

CoreError extract_write_error(const IoError& error) { return errors::wrap_io_error("écriture d'un fichier extrait", error); }

Result<std::filesystem::path> staging_target_path(const std::filesystem::path& staging, std::string_view entry_path) {
    std::filesystem::path target = staging;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = entry_path.find('/', start);
        target /= entry_path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (!fsutil::is_path_inside(target, staging)) {
        return fail(unsafe_entry_error("chemin hors du dossier provisoire", entry_path));
    }
    return target;
}

Result<UniqueFd> open_empty_staging(const std::filesystem::path& staging) {
    const auto not_a_folder = [] {
        return fail(unsafe_entry_error("le dossier provisoire n'est pas un dossier ordinaire", ""));
    };
    if (fsutil::has_nul_byte(staging)) return not_a_folder();
    UniqueFd folder(::open(staging.c_str(), kFolderFlags));
    if (folder.get() < 0) {
        // Only what stands at the path makes the refusal: a real folder that
        // cannot be opened (no right to read it, no descriptor left) is a
        // failure to list it.
        const int error = errno;
        struct stat st {};
        if (::lstat(staging.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            return fail(extract_write_error(IoError::from_errno(error)));
        }
        return not_a_folder();
    }
    // A final "/" or "/." makes the system follow a final link despite
    // O_NOFOLLOW: what stands at the path without that ending must be the
    // very folder opened.
    if (!is_folder_opened(fsutil::without_final_self_reference(staging), folder.get())) return not_a_folder();

    // The listing reads its own descriptor, so that closing it leaves ours open.
    UniqueFd listing_fd(::openat(folder.get(), ".", kFolderFlags));
    if (!listing_fd.valid()) return fail(extract_write_error(IoError::last_os_error()));
    DIR* listing = ::fdopendir(listing_fd.get());
    if (listing == nullptr) return fail(extract_write_error(IoError::last_os_error()));
    listing_fd.release();  // closedir closes it
    bool empty = true;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (entry == nullptr) break;
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    const int list_error = errno;
    ::closedir(listing);
    if (empty && list_error != 0) return fail(extract_write_error(IoError::from_errno(list_error)));
    if (!empty) return fail(unsafe_entry_error("le dossier provisoire n'est pas vide", ""));
    return folder;
}

Result<> create_staging_folder(int staging_fd, std::string_view entry_path) {
    const Parent parent = TRY(open_parent(staging_fd, entry_path));
    if (::mkdirat(parent_fd(parent, staging_fd), parent.name.c_str(), 0777) != 0) {
        if (errno == EEXIST) return fail(unsafe_entry_error("collision de dossiers à l'extraction", entry_path));
        return fail(extract_write_error(IoError::last_os_error()));
    }
    // Look again: what stands at the name now must be the folder just made.
    TRY(open_folder_at(parent_fd(parent, staging_fd), parent.name, entry_path));
    return {};
}

Result<UniqueFd> create_staging_file(int staging_fd, std::string_view entry_path) {
    const Parent parent = TRY(open_parent(staging_fd, entry_path));
    const int fd = ::openat(parent_fd(parent, staging_fd), parent.name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return UniqueFd(fd);
    if (errno == EEXIST) return fail(unsafe_entry_error("collision de fichiers à l'extraction", entry_path));
    return fail(extract_write_error(IoError::last_os_error()));
}

}  // namespace korvendil::archive::extract
