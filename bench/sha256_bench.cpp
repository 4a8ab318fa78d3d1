// SHA-256 of a 1 GiB file held in the page cache: the core's sha256_file beside
// the system's own tools, sha256sum and `openssl dgst -sha256`, spawned and
// timed in the same run. The file is made once in /tmp and removed at the end.
//
// After the runs, the throughput of sha256_file is printed as a ratio of each
// tool's; the archive check aims at no less than 0.95 of openssl's.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "fsutil/remove.hpp"
#include "fsutil/sha256.hpp"

extern char** environ;

namespace {

using korvendil::fsutil::kTaskRun;
using korvendil::fsutil::TaskControl;

constexpr std::size_t kFileSize = std::size_t{1} << 30;
std::string g_file;

bool make_bench_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::vector<unsigned char> block(1 << 20);
    std::uint64_t x = 0x9E3779B97F4A7C15u;
    bool ok = true;
    for (std::size_t written = 0; ok && written < kFileSize; written += block.size()) {
        for (auto& b : block) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            b = static_cast<unsigned char>(x);
        }
        ok = ::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
    }
    ::close(fd);
    return ok;
}

// Runs the program with the file as last argument, its output discarded; true
// when it exits with status 0.
bool run_tool(std::vector<std::string> argv) {
    argv.push_back(g_file);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    int rc = ::posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_sha256_file(benchmark::State& state) {
    TaskControl run{kTaskRun};
    for (auto _ : state) {
        auto digest = korvendil::fsutil::sha256_file(g_file, run);
        if (!digest || !*digest) {
            state.SkipWithError("sha256_file failed");
            break;
        }
        benchmark::DoNotOptimize(**digest);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileSize));
}

void BM_tool(benchmark::State& state, std::vector<std::string> argv) {
    for (auto _ : state) {
        if (!run_tool(argv)) {
            state.SkipWithError("the tool could not run");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileSize));
}

BENCHMARK(BM_sha256_file)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(BM_tool, sha256sum, std::vector<std::string>{"sha256sum"})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(BM_tool, openssl_dgst, std::vector<std::string>{"openssl", "dgst", "-sha256"})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Keeps each benchmark's real time per iteration (the median when runs are
// repeated) for the closing ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string name = run.run_name.function_name;
            const double seconds = run.GetAdjustedRealTime() / 1e3;  // reported in milliseconds
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                seconds_[name] = seconds;
                from_median_[name] = true;
            } else if (run.run_type == Run::RT_Iteration && !from_median_[name]) {
                seconds_[name] = seconds;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void print_ratios() const {
        auto own = seconds_.find("BM_sha256_file");
        if (own == seconds_.end()) return;
        for (const char* tool : {"BM_tool/sha256sum", "BM_tool/openssl_dgst"}) {
            auto other = seconds_.find(tool);
            if (other == seconds_.end()) continue;
            std::printf("sha256_file throughput / %s: %.3f (%.0f MB/s vs %.0f MB/s)\n", tool,
                        other->second / own->second, kFileSize / own->second / 1e6, kFileSize / other->second / 1e6);
        }
    }

private:
    std::map<std::string, double> seconds_;
    std::map<std::string, bool> from_median_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    g_file = fmt::format("/tmp/kv-sha256-bench-{}.bin", ::getpid());
    if (!make_bench_file(g_file)) {
        std::fprintf(stderr, "cannot create %s\n", g_file.c_str());
        korvendil::fsutil::remove_file_quietly(g_file);
        return 1;
    }
    {
        // One pass puts the whole file in the page cache before the timings.
        TaskControl run{kTaskRun};
        (void)korvendil::fsutil::sha256_file(g_file, run);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    korvendil::fsutil::remove_file_quietly(g_file);
    benchmark::Shutdown();
    return 0;
}
