/*
 * Mounts a tmpfs for the lifetime of an object, and runs a function in a forked child without
 * root's rights, handing its result back as an exit status.
 */
#include "fsutil/test_support.hpp"

#include <grp.h>
#include <sys/stat.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <system_error>

namespace korvendil::fsutil::testing {

TmpfsMount::TmpfsMount(const std::filesystem::path& point, const std::string& options, bool noexec)
    : point_(point) {
    std::error_code ec;
    std::filesystem::create_directories(point_, ec);
    unsigned long flags = MS_NOSUID | MS_NODEV | (noexec ? MS_NOEXEC : 0);
    mounted_ = ::mount("tmpfs", point_.c_str(), "tmpfs", flags, options.c_str()) == 0;
}

TmpfsMount::~TmpfsMount() {
    // MNT_DETACH takes the mount out of the tree even while something still uses it.
    if (mounted_) ::umount2(point_.c_str(), MNT_DETACH);
}

bool can_drop_privileges() { return ::geteuid() == 0; }

int run_as_nobody(const std::function<int()>& body) {
    pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        // The uid goes last, because after it the process may no longer change its groups. 125
        // marks a failed drop, so a body must not return it.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(125);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 125) return -1;
    return WEXITSTATUS(status);
}

void give_to_nobody(const std::filesystem::path& root) {
    ::chown(root.c_str(), kNobody, kNobody);
    ::chmod(root.c_str(), 0755);
    std::error_code ec;
    // lchown changes a link itself and not the file it points to.
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        ::lchown(it->path().c_str(), kNobody, kNobody);
    }
}

}  // namespace korvendil::fsutil::testing
