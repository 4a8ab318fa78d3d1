// Reading the process table and matching it with the installed games. The
// table is a folder of pid entries whose "exe" links are made by the test,
// as /proc shows them; one check reads the real /proc.
#include "engine/play/proc_scan.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"

namespace korvendil::engine {
namespace {

void add_process(const std::filesystem::path& proc, std::string_view name, std::string_view exe) {
    std::filesystem::create_directories(proc / name);
    std::filesystem::create_symlink(std::filesystem::path(exe), proc / name / "exe");
}

TEST(ParsePidName, AcceptsDecimalUnsigned32BitNumbersOnly) {
    struct Case {
        std::string_view name;
        std::optional<std::uint32_t> pid;
    };
    for (const auto& c : {Case{"1", 1u}, Case{"4194304", 4194304u}, Case{"+42", 42u}, Case{"007", 7u},
                          Case{"4294967295", 4294967295u}, Case{"4294967296", std::nullopt}, Case{"", std::nullopt},
                          Case{"+", std::nullopt}, Case{"-1", std::nullopt}, Case{"self", std::nullopt},
                          Case{"12a", std::nullopt}, Case{" 12", std::nullopt}, Case{"++1", std::nullopt}}) {
        EXPECT_EQ(parse_pid_name(c.name), c.pid) << c.name;
    }
}

TEST(ListProcessExes, ReadsEachPidsLinkAndCutsTheDeletedMark) {
    test::TempDir proc;
    add_process(proc.path(), "101", "/games/lanterne/bin/lanterne");
    add_process(proc.path(), "102", "/games/lanterne/bin/lanterne (deleted)");
    add_process(proc.path(), "self", "/usr/bin/other");             // not a pid
    add_process(proc.path(), "103x", "/usr/bin/other");             // not a pid
    std::filesystem::create_directories(proc.path() / "104");      // a kernel thread: no readable link
    add_process(proc.path(), "105", std::string(300, 'p'));         // longer than a first read
    add_process(proc.path(), "106", "/games/a (deleted) (deleted)");  // only the last mark goes

    auto found = list_process_exes(proc.path());
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
    EXPECT_EQ(found, (std::vector<ProcessExe>{{"/games/lanterne/bin/lanterne", 101},
                                              {"/games/lanterne/bin/lanterne", 102},
                                              {std::string(300, 'p'), 105},
                                              {"/games/a (deleted)", 106}}));
}

TEST(ListProcessExes, MissingTableGivesNothingAndTheRealOneShowsThisProcess) {
    EXPECT_TRUE(list_process_exes("/nowhere/proc").empty());

    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    const auto all = list_process_exes("/proc");
    EXPECT_NE(std::find(all.begin(), all.end(), ProcessExe{self, static_cast<std::uint32_t>(::getpid())}), all.end());
}

TEST(MatchGameProcesses, PairsEachGameWithTheProcessesStrictlyInsideItsFolder) {
    const std::vector<GameFolder> games{{"braise", "/lib/Games/braise"}, {"lanterne", "/lib/Games/lanterne"}};
    const std::vector<ProcessExe> processes{
        {"/lib/Games/lanterne/bin/lanterne", 30},
        {"/lib/Games/braise/braise", 20},
        {"/lib/Games/lanterne", 40},               // the folder itself is not inside it
        {"/lib/Games/lanterne-2/bin/x", 50},       // a sibling whose name starts the same
        {"/lib/Games/lanterne/tools/helper", 10},
        {"lib/Games/braise/braise", 60},           // relative: never inside an absolute folder
    };
    EXPECT_EQ(match_game_processes(games, processes),
              (std::vector<std::pair<std::string, std::uint32_t>>{{"braise", 20}, {"lanterne", 30}, {"lanterne", 10}}));
    // The folder as recorded is compared, not the resolved one.
    EXPECT_TRUE(match_game_processes({{"braise", "/home/me/link-to-lib/braise"}}, processes).empty());
}

}  // namespace
}  // namespace korvendil::engine
