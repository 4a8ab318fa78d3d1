/*
 * The new file is written beside the AppImage because a rename replaces its target in one step
 * only within a single filesystem. Steps stop at the first error, which is the one reported.
 */
#include "updater/appimage_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fsutil/atomic_write.hpp"
#include "fsutil/fd.hpp"
#include "fsutil/system_calls.hpp"
#include "fsutil/temp_name.hpp"

namespace korvendil::updater {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kContext = "installation de la mise à jour";

IoResult<void> write_executable(const fs::path& temp, std::string_view package) {
    // O_EXCL refuses a name that already exists, so no other file is overwritten.
    auto fd = TRY(fsutil::open_fd(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700));
    TRY(fsutil::write_all(fd.get(), package));
    TRY(fsutil::fsync_retrying(fd.get()));
    // The mode given to open is cut down by the umask; fchmod is not.
    if (::fchmod(fd.get(), 0755) != 0) return std::unexpected(errors::IoError::last_os_error());
    return fd.close();
}

IoResult<void> rename_over(const fs::path& from, const fs::path& to) {
    if (fsutil::system_calls().rename(from.c_str(), to.c_str()) != 0)
        return std::unexpected(errors::IoError::last_os_error());
    return {};
}

}  // namespace

Result<void> replace_appimage(const fs::path& appimage, std::string_view package) {
    const fs::path folder = appimage.parent_path();
    const fs::path temp = folder / (std::string(kInstallTempPrefix) + fsutil::unique_temp_name());
    auto written = write_executable(temp, package);
    if (written) written = rename_over(temp, appimage);
    if (!written) {
        ::unlink(temp.c_str());
        // The error was stored before unlink ran, so a failing unlink cannot replace it.
        return fail(errors::wrap_io_error(kContext, written.error()));
    }
    // Makes the rename itself last through a crash.
    fsutil::sync_directory(folder);
    return {};
}

}  // namespace korvendil::updater
