// What the benchmarks that race the core against reference tools share:
// starting a tool directly (no shell) with its peak memory, the core's own
// peak memory over a stretch of work, and the min/median/max of the ratios of
// several rounds, with the machine's load beside them.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace korvendil::bench {

inline pid_t spawn_tool(std::vector<std::string>& args, const std::string& folder) {
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t child = 0;
    const int started = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return started == 0 ? child : -1;
}

inline bool exited_well(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// Runs `args` in `folder` (the current one when empty), its output
// discarded; false when it did not start or did not exit 0.
inline bool run_tool(std::vector<std::string> args, const std::string& folder) {
    const pid_t child = spawn_tool(args, folder);
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && exited_well(status);
}

inline long hwm_kib(const std::string& status_path) {
    std::ifstream status(status_path);
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
}

// The tool's own peak memory, in a run that is not timed. Its rusage would
// carry the peak of the process image it replaced (the benchmark's), so its
// high-water mark is read from /proc while it runs, every millisecond.
inline long tool_peak_rss_kib(std::vector<std::string> args, const std::string& folder) {
    const pid_t child = spawn_tool(args, folder);
    if (child <= 0) return -1;
    const std::string status_path = "/proc/" + std::to_string(child) + "/status";
    long peak = 0;
    for (;;) {
        peak = std::max(peak, hwm_kib(status_path));
        int status = 0;
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) return exited_well(status) ? peak : -1;
        if (done < 0) return -1;
        ::usleep(1000);
    }
}

// `sync` over the given files, the durability the core gives the files it fsyncs.
inline bool sync_files(const std::vector<std::string>& files) {
    if (files.empty()) return true;
    std::vector<std::string> args{"sync"};
    args.insert(args.end(), files.begin(), files.end());
    return run_tool(std::move(args), "");
}

// The process's peak resident memory is set back to what it uses now, so
// that peak_rss_kib() then tells the peak of the work in between.
inline void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

inline long peak_rss_kib() { return hwm_kib("/proc/self/status"); }

struct Spread {
    double min = 0, median = 0, max = 0;
};

inline Spread spread_of(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {values.front(), median, values.back()};
}

// One line: the ratios of the core's time over a tool's, round by round.
inline void print_ratios(const char* what, const std::vector<double>& ours, const std::vector<double>& theirs,
                         double target) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i) ratios.push_back(ours[i] / theirs[i]);
    const Spread r = spread_of(ratios);
    const Spread o = spread_of(ours);
    const Spread t = spread_of(theirs);
    std::printf("%s: ratio min %.3f median %.3f max %.3f over %zu rounds (target at most %.2f: %s); "
                "ours median %.3f s, theirs median %.3f s\n",
                what, r.min, r.median, r.max, ratios.size(), target, r.median <= target ? "met" : "MISSED", o.median,
                t.median);
}

inline void print_load(const char* when) {
    double load[3] = {0, 0, 0};
    if (::getloadavg(load, 3) == 3) std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

}  // namespace korvendil::bench
