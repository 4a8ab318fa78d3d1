/*
 * Finds out which programs run by listing a /proc folder and reading the exe link of each numbered
 * entry, then pairs them with installed games by folder. list_process_exes does the reading and
 * match_game_processes the pairing, which touches no process. The table changes while it is read,
 * so an entry that cannot be read is skipped rather than reported.
 */
#include "engine/play/proc_scan.hpp"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "fsutil/paths.hpp"

namespace korvendil::engine {

namespace {

// Linux adds this to the exe link of a process whose file was unlinked, for instance replaced
// while it ran.
constexpr std::string_view kDeletedSuffix = " (deleted)";

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The text of a link, however long; none when it cannot be read.
std::optional<std::string> read_link_text(const std::filesystem::path& link) {
    // readlink neither ends the text with a zero nor reports that it cut it short, so a completely
    // filled buffer counts as cut. A 300-byte target fills the first 256 bytes, is read again with
    // 512 and then fits.
    std::string buffer(256, '\0');
    while (true) {
        const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
        if (n < 0) return std::nullopt;
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

std::optional<std::uint32_t> parse_pid_name(std::string_view name) {
    if (name.starts_with('+')) name.remove_prefix(1);
    if (name.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : name) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after each digit, so the 64-bit value cannot wrap however long the name is.
        // "4294967295" is accepted and "4294967296" is not; "self" fails at its first letter.
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::vector<ProcessExe> list_process_exes(const std::filesystem::path& proc_root) {
    std::vector<ProcessExe> found;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(proc_root.c_str()));
    if (!dir) return found;
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) break;
        const auto pid = parse_pid_name(entry->d_name);
        if (!pid) continue;
        auto text = read_link_text(proc_root / entry->d_name / "exe");
        if (!text) continue;
        // Without this cut, the path would name a file that does not exist under that name.
        if (text->ends_with(kDeletedSuffix)) text->resize(text->size() - kDeletedSuffix.size());
        found.push_back({std::filesystem::path(std::move(*text)), *pid});
    }
    return found;
}

std::vector<std::pair<std::string, std::uint32_t>> match_game_processes(const std::vector<GameFolder>& games,
                                                                         const std::vector<ProcessExe>& processes) {
    // A game with several processes in its folder gives one pair for each, so a game id can appear
    // more than once.
    std::vector<std::pair<std::string, std::uint32_t>> pairs;
    for (const auto& game : games) {
        for (const auto& process : processes) {
            if (fsutil::is_path_inside(process.exe, game.install_dir)) pairs.emplace_back(game.game_id, process.pid);
        }
    }
    return pairs;
}

}  // namespace korvendil::engine
