// verify_game's file proof over an installed tree of about 1 GiB (4000 small
// files and four large ones, in the page cache), timed beside
// `openssl dgst -sha256` run once over the same files (all of them as
// arguments of one process) and, for context only, sha256sum the same way.
// The tree is made in /tmp at the start and removed at the end.
//
// The closing lines give the throughput of the proof as a ratio of each
// tool's; the target is no less than 1.0 against openssl.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "engine/verify.hpp"
#include "fsutil/remove.hpp"
#include "fsutil/sha256.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using korvendil::engine::InstalledFileEntry;

constexpr std::size_t kSmallFiles = 4000;
constexpr std::size_t kLargeFiles = 4;
constexpr std::size_t kLargeSize = std::size_t{240} << 20;

struct Tree {
    fs::path root;
    std::vector<InstalledFileEntry> files;
    std::uint64_t bytes = 0;
};
Tree g_tree;

// Writes `size` pseudo-random bytes to root/relative and records its entry.
bool add_file(Tree& tree, const std::string& relative, std::size_t size, std::uint64_t& seed) {
    const fs::path path = tree.root / relative;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    korvendil::fsutil::Sha256 digest;
    std::vector<std::uint8_t> block(std::min<std::size_t>(size, 1 << 20));
    bool ok = true;
    for (std::size_t left = size; ok && left > 0;) {
        const std::size_t n = std::min(left, block.size());
        for (std::size_t i = 0; i < n; ++i) {
            seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
            block[i] = static_cast<std::uint8_t>(seed);
        }
        digest.update({block.data(), n});
        ok = ::write(fd, block.data(), n) == static_cast<ssize_t>(n);
        left -= n;
    }
    ::close(fd);
    tree.files.push_back({relative, size, korvendil::fsutil::hex_digest(*digest.finish())});
    tree.bytes += size;
    return ok;
}

bool make_tree(Tree& tree) {
    std::uint64_t seed = 0x9E3779B97F4A7C15u;
    for (std::size_t i = 0; i < kSmallFiles; ++i) {
        const std::size_t size = 512 + (i * 7919) % 32768;  // 0.5 to 32.5 KiB
        if (!add_file(tree, fmt::format("data/{:02}/piece-{}.dat", i % 40, i), size, seed)) return false;
    }
    for (std::size_t i = 0; i < kLargeFiles; ++i)
        if (!add_file(tree, fmt::format("paquets/gros-{}.pak", i), kLargeSize, seed)) return false;
    return true;
}

// Runs `tool` with every file of the tree as arguments, output discarded.
bool run_tool_over_tree(std::vector<std::string> argv) {
    for (const auto& file : g_tree.files) argv.push_back((g_tree.root / file.path).string());
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int rc = ::posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return rc == 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_verify_files(benchmark::State& state) {
    for (auto _ : state) {
        if (!korvendil::engine::installed_files_intact(g_tree.root, g_tree.files)) {
            state.SkipWithError("the tree was not found intact");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(g_tree.bytes));
}

void BM_tool(benchmark::State& state, std::vector<std::string> argv) {
    for (auto _ : state) {
        if (!run_tool_over_tree(argv)) {
            state.SkipWithError("the tool could not run");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(g_tree.bytes));
}

BENCHMARK(BM_verify_files)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4.0);
BENCHMARK_CAPTURE(BM_tool, openssl_dgst, std::vector<std::string>{"openssl", "dgst", "-sha256"})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4.0);
BENCHMARK_CAPTURE(BM_tool, sha256sum, std::vector<std::string>{"sha256sum"})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The console table, then the proof's throughput against each tool's.
class VerifyReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                seconds_[run.benchmark_name()] = run.GetAdjustedRealTime() / 1e3;
        ConsoleReporter::ReportRuns(runs);
    }

    void print_ratios() const {
        const auto own = seconds_.find("BM_verify_files/min_time:4.000/real_time");
        if (own == seconds_.end()) return;
        for (const auto& [name, seconds] : seconds_) {
            if (name == own->first) continue;
            std::printf("verify throughput / %s: %.3f (%.0f MB/s vs %.0f MB/s)\n", name.c_str(),
                        seconds / own->second, static_cast<double>(g_tree.bytes) / own->second / 1e6,
                        static_cast<double>(g_tree.bytes) / seconds / 1e6);
        }
    }

private:
    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    g_tree.root = fmt::format("/tmp/kv-verify-bench-{}", ::getpid());
    if (!make_tree(g_tree)) {
        std::fprintf(stderr, "cannot create the tree in %s\n", g_tree.root.c_str());
        (void)korvendil::fsutil::remove_tree(g_tree.root);
        return 1;
    }
    (void)korvendil::engine::installed_files_intact(g_tree.root, g_tree.files);  // warms the page cache
    VerifyReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    (void)korvendil::fsutil::remove_tree(g_tree.root);
    benchmark::Shutdown();
    return 0;
}
