// Volumes and users that the file-system tests need: a small tmpfs (for a
// full disk or a noexec mount) and a child process without root's rights.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace korvendil::fsutil::testing {

// A tmpfs mounted on a fresh folder while the object lives. `mounted()` is
// false when this process may not mount (the test then skips).
class TmpfsMount {
public:
    // `options` as mount(8) takes them, e.g. "size=64k"; `noexec` adds MS_NOEXEC.
    TmpfsMount(const std::filesystem::path& point, const std::string& options, bool noexec = false);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return point_; }

private:
    std::filesystem::path point_;
    bool mounted_ = false;
};

inline constexpr unsigned kNobody = 65534;

// Whether this process can start children under another uid (it runs as root).
bool can_drop_privileges();

// Runs `body` in a forked child running as uid and gid 65534 and returns the
// child's exit status: 0 when `body` returned 0. -1 when the child could not
// start or drop its rights.
int run_as_nobody(const std::function<int()>& body);

// Gives the tree to uid/gid 65534 and makes its folders reachable, so that the
// unprivileged child can work in it.
void give_to_nobody(const std::filesystem::path& root);

}  // namespace korvendil::fsutil::testing
