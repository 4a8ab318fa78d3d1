/*
 * Prepares mounts, child processes and ownership with Linux calls for tests that need a special
 * volume or an unprivileged user. A failed system call shows up as false, -1, 0 or a shorter set,
 * or is passed over, so callers look at the results before relying on the setup.
 */
#include "testing/system_support.hpp"

#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <system_error>

namespace korvendil::test {

namespace {

// Reserved exit status for a failed setup in the child. A body that itself returns 125 is
// therefore reported as -1 too.
constexpr int kCouldNotStart = 125;

}  // namespace

TmpfsMount::TmpfsMount(const std::filesystem::path& point, const std::string& options, Exec exec) : point_(point) {
    std::error_code ec;
    std::filesystem::create_directories(point_, ec);
    const unsigned long flags = MS_NOSUID | MS_NODEV | (exec == Exec::forbidden ? MS_NOEXEC : 0);
    mounted_ = ::mount("tmpfs", point_.c_str(), "tmpfs", flags, options.c_str()) == 0;
}

TmpfsMount::~TmpfsMount() {
    // MNT_DETACH takes the volume out of the tree even while a file in it is still open, where a
    // plain unmount would fail as busy.
    if (mounted_) ::umount2(point_.c_str(), MNT_DETACH);
}

bool can_drop_privileges() { return ::geteuid() == 0; }

int run_as_nobody(const std::function<int()>& body, const std::function<bool()>& before_drop) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    // The child leaves through _exit on each path, so it does not run the parent's exit handlers
    // or flush copied stdio buffers a second time.
    if (child == 0) {
        if (before_drop && !before_drop()) ::_exit(kCouldNotStart);
        // The order matters: clearing the groups and setting the gid need root's rights, which
        // setuid gives up for good.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(kCouldNotStart);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    // A child killed by a signal has no exit status and also counts as -1.
    if (!WIFEXITED(status) || WEXITSTATUS(status) == kCouldNotStart) return -1;
    return WEXITSTATUS(status);
}

void give_to_nobody(const std::filesystem::path& root) {
    (void)::chown(root.c_str(), kNobody, kNobody);
    (void)::chmod(root.c_str(), 0755);
    std::error_code ec;
    // The walk does not enter linked folders, and lchown changes a link itself, so nothing outside
    // the tree changes owner through a link.
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        (void)::lchown(it->path().c_str(), kNobody, kNobody);
    }
}

mode_t mode_of(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    // Drops the file type and keeps the setuid, setgid and sticky bits along with the nine access
    // bits.
    return st.st_mode & 07777;
}

std::set<std::string> entries_of(const std::filesystem::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        names.insert(it->path().filename().string());
    }
    return names;
}

}  // namespace korvendil::test
