// Start-up time and memory of the launcher's window shell against a bare
// WebKitGTK program showing the same page (the floor):
//   - from process start to the page's first bridge reply (the program prints
//     "replied" when the page confirms it got that reply);
//   - the total PSS of the program and every process it started (WebKit's web
//     and network processes), 1.5 s after that reply.
// Each program runs KV_BENCH_RUNS times (5 by default), alternately; medians
// are compared. Needs a display and a session bus:
//   xvfb-run -a dbus-run-session build/bench/shell_bench
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <fcntl.h>
#include <map>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Starts two programs in turn, times each until it prints its reply marker, then adds up the
// memory of its process tree and shuts that tree down. run_once does this for one start, using
// /proc to find the descendants and read their PSS. main discards a warm-up start of each,
// collects the samples by name and compares medians with a 1.15 limit.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    double reply_ms = 0;
    double pss_mib = 0;
};

std::map<pid_t, pid_t> parents() {
    std::map<pid_t, pid_t> out;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return out;
    while (dirent* entry = readdir(proc)) {
        // Entries that are not processes, such as "self", convert to 0 and are skipped.
        pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        // A process may end between the listing and this read; it is then left out.
        if (!std::getline(stat, line)) continue;
        // The command name stands in parentheses and may itself hold spaces or brackets, so
        // parsing starts after the last one: "42 (a) b) S 7" yields state S and parent 7.
        auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2) out[pid] = ppid;
    }
    closedir(proc);
    return out;
}

std::vector<pid_t> tree_of(pid_t root) {
    auto all = parents();
    std::vector<pid_t> tree{root};
    // The list grows while it is walked, which reaches grandchildren too: with 11 under 10 and 12
    // under 11, root 10 gives 10, 11, 12. Indexing is needed because push_back may invalidate
    // iterators.
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (auto [pid, ppid] : all)
            if (ppid == tree[i]) tree.push_back(pid);
    return tree;
}

double pss_kib(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    double value = 0;
    while (rollup >> key) {
        // The whole key is compared, so entries such as "Pss_Anon:" do not match. A process that
        // has gone, or whose file cannot be read, counts as 0.
        if (key == "Pss:") {
            rollup >> value;
            return value;
        }
        rollup.ignore(1 << 12, '\n');
    }
    return 0;
}

// Empty when the pipe or the start fails, or when no marker arrives before the deadline or the end
// of output.
std::optional<Sample> run_once(const std::string& program) {
    int out[2];
    if (pipe(out) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    auto start = Clock::now();
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    // The parent's write end is closed next; while it stayed open, read could not report end of
    // file after the program quit.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) return std::nullopt;

    std::string seen;
    std::optional<Sample> sample;
    auto deadline = start + std::chrono::seconds(30);
    // Output is gathered in seen because the marker may be split between two reads. The 100 ms
    // poll lets the deadline be checked even when nothing is printed.
    while (Clock::now() < deadline && seen.find("replied\n") == std::string::npos) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[256];
        ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    if (seen.find("replied\n") != std::string::npos) {
        Sample s;
        // Taken before the settling pause, which must not count towards the reply time.
        s.reply_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        double kib = 0;
        // PSS shares out common pages among the processes using them, so the sum does not count
        // them several times.
        for (pid_t p : tree_of(pid)) kib += pss_kib(p);
        s.pss_mib = kib / 1024.0;
        sample = s;
    }
    // The tree is read again, since processes may have started or ended meanwhile, and in full
    // before the first signal: once a parent exits, its children are no longer found under it.
    for (pid_t p : tree_of(pid)) ::kill(p, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the web processes go too
    return sample;
}

// Sorts its own copy. An even count takes the upper middle value, so 1, 2, 3, 4 gives 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main() {
    if (std::getenv("DISPLAY") == nullptr || std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        std::fprintf(stderr, "shell_bench needs a display and a session bus: xvfb-run -a dbus-run-session %s\n",
                     "build/bench/shell_bench");
        return 2;
    }
    // Text that is not a number converts to 0 and is raised to 1 run.
    int runs = std::getenv("KV_BENCH_RUNS") ? std::max(1, std::atoi(std::getenv("KV_BENCH_RUNS"))) : 5;
    std::map<std::string, std::vector<Sample>> samples;
    // posix_spawn does not search PATH, so the build must define both macros as usable paths.
    const std::pair<const char*, const char*> programs[] = {{"shell", KV_SHELL_BENCH_APP}, {"floor", KV_SHELL_BENCH_FLOOR}};
    // One run of each first, unmeasured: the first start pays for cold caches.
    for (auto [name, program] : programs) run_once(program);
    for (int i = 0; i < runs; ++i)
        for (auto [name, program] : programs) {
            auto s = run_once(program);
            // One failed run ends the comparison, so both medians rest on the same number of
            // samples.
            if (!s) {
                std::fprintf(stderr, "%s: no reply within 30 s\n", name);
                return 1;
            }
            samples[name].push_back(*s);
        }
    // Time and memory are reduced separately, so their medians may come from different runs.
    auto figure = [&](const char* name, double Sample::*field) {
        std::vector<double> v;
        for (const auto& s : samples[name]) v.push_back(s.*field);
        return median(v);
    };
    double shell_ms = figure("shell", &Sample::reply_ms), floor_ms = figure("floor", &Sample::reply_ms);
    double shell_pss = figure("shell", &Sample::pss_mib), floor_pss = figure("floor", &Sample::pss_mib);
    std::printf("median of %d runs %15s %10s %10s %8s\n", runs, "", "shell", "floor", "ratio");
    std::printf("%-32s %10.1f %10.1f %8.3f\n", "start to first reply (ms)", shell_ms, floor_ms, shell_ms / floor_ms);
    std::printf("%-32s %10.1f %10.1f %8.3f\n", "total PSS after settling (MiB)", shell_pss, floor_pss, shell_pss / floor_pss);
    // 440 ms against 400 is 1.10 and passes; 480 is 1.20 and does not. A missed target is printed
    // but leaves the exit status at 0.
    bool within = shell_ms / floor_ms <= 1.15 && shell_pss / floor_pss <= 1.15;
    std::printf("target (both within 1.15 of the floor): %s\n", within ? "met" : "NOT met");
    return 0;
}
