#include "store/load_rule.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "fsutil/paths.hpp"
#include "log/log.hpp"

namespace korvendil::store {

namespace {

constexpr const char* kLogTarget = "korvendil_core::store";

// Enough for any burst of set-asides in one second; past it the file stays.
constexpr int kMaxSetAsideSuffixes = 1000;

enum class RenameResult { done, name_taken, failed };

// A rename that never replaces an existing file. File systems without
// RENAME_NOREPLACE get a hard link and an unlink, which cannot replace either.
RenameResult rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return RenameResult::done;
    if (errno == EEXIST) return RenameResult::name_taken;
    if (errno != EINVAL && errno != ENOSYS) return RenameResult::failed;
    if (::link(from.c_str(), to.c_str()) != 0) return errno == EEXIST ? RenameResult::name_taken : RenameResult::failed;
    if (::unlink(from.c_str()) != 0) {
        // Keep one name only: the original stays in place to be judged again.
        ::unlink(to.c_str());
        return RenameResult::failed;
    }
    return RenameResult::done;
}

void set_aside_one(const std::filesystem::path& path, std::uint64_t seconds) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return;
    std::filesystem::path base = fsutil::append_to_file_name(path, fmt::format(".corrompu-{}", seconds));
    for (int n = 0; n <= kMaxSetAsideSuffixes; ++n) {
        auto target = n == 0 ? base : fsutil::append_to_file_name(base, fmt::format("-{}", n));
        if (rename_without_replacing(path, target) != RenameResult::name_taken) return;
    }
}

}  // namespace

std::filesystem::path backup_path_of(const std::filesystem::path& path) {
    return fsutil::append_to_file_name(path, ".bak");
}

void set_aside_unreadable(const std::filesystem::path& path, const clock::Clock& clock) {
    std::uint64_t seconds = clock.now();
    set_aside_one(path, seconds);
    set_aside_one(backup_path_of(path), seconds);
}

void report_unreadable_state(const std::filesystem::path& path, const clock::Clock& clock) {
    log::warning(kLogTarget, "état local illisible, mis de côté : {}", fsutil::lossy_path_text(path));
    set_aside_unreadable(path, clock);
}

}  // namespace korvendil::store
