// Volumes, users and folder views that the file-system tests share: a small
// tmpfs (for a full disk or a noexec mount), a child process without root's
// rights, and the modes and names a folder holds.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace korvendil::test {

// Whether programs may run from a mounted volume.
enum class Exec : bool { allowed, forbidden };

// A tmpfs mounted on a fresh folder (created when missing) while the object
// lives. `mounted()` is false when this process may not mount (the test then
// skips).
class TmpfsMount {
public:
    // `options` as mount(8) takes them, e.g. "size=64k".
    TmpfsMount(const std::filesystem::path& point, const std::string& options, Exec exec = Exec::allowed);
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
// child's exit status: 0 when `body` returned 0. `before_drop`, when given,
// runs in the child first, still as root (to lower a limit, say); its false
// counts as a failure to start. -1 when the child could not start or drop
// its rights.
int run_as_nobody(const std::function<int()>& body, const std::function<bool()>& before_drop = {});

// Gives the tree to uid/gid 65534 and makes its root reachable, so that the
// unprivileged child can work in it.
void give_to_nobody(const std::filesystem::path& root);

// The permission bits of what stands at `path`, a link not followed; 0 when
// nothing is there.
mode_t mode_of(const std::filesystem::path& path);

// The names a folder holds ("." and ".." aside); empty when it cannot be listed.
std::set<std::string> entries_of(const std::filesystem::path& folder);

}  // namespace korvendil::test
