// The process table as the play-session tracker reads it: which programs run,
// by the executable link of each process under /proc, and which of them lie
// inside an installed game's folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvendil::engine {

// One process: the program its exe link names, without a trailing
// " (deleted)", and its pid.
struct ProcessExe {
    std::filesystem::path exe;
    std::uint32_t pid = 0;

    friend bool operator==(const ProcessExe&, const ProcessExe&) = default;
};

// An installed game as the scan matches it: its id and its install folder as
// the library records it.
struct GameFolder {
    std::string game_id;
    std::filesystem::path install_dir;
};

// The pid a /proc entry's name stands for: a decimal unsigned 32-bit number,
// with an optional leading '+'; none for any other name.
std::optional<std::uint32_t> parse_pid_name(std::string_view name);

// Every process of `proc_root` (normally "/proc") whose exe link can be read,
// in listing order. Entries that are not pids, and processes of other users,
// kernel threads or processes that ended meanwhile, are skipped; a folder that
// cannot be listed gives an empty list. Reads one link per process and opens
// no other file.
std::vector<ProcessExe> list_process_exes(const std::filesystem::path& proc_root);

// The pairs (game id, pid), for each game in order and within a game each
// process in order, whose exe lies strictly inside the game's folder. Paths
// are compared as given: a folder reached through a link does not match the
// resolved exe path.
std::vector<std::pair<std::string, std::uint32_t>> match_game_processes(const std::vector<GameFolder>& games,
                                                                         const std::vector<ProcessExe>& processes);

}  // namespace korvendil::engine
