// verify_game's file proof over an installed tree of about 1 GiB (4000 small
// files and four large ones, in the page cache), hashed by the core's pool of
// workers, timed round after round beside `openssl dgst -sha256` run once over
// the same files (all of them as arguments of one process, started directly)
// and, for context only, sha256sum once the same way. The tree is made under
// TMPDIR at the start and removed at the end. Prints every round, the
// min/median/max ratio of our time over openssl's (the target is at most
// 0.3), the peak memory of each and the machine's load.
//
//   verify_bench [rounds, default 5]

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_rounds.hpp"

#include "engine/library/verify.hpp"
#include "fsutil/remove.hpp"
#include "fsutil/sha256.hpp"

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

std::vector<std::string> tool_over_tree(std::vector<std::string> argv) {
    for (const auto& file : g_tree.files) argv.push_back((g_tree.root / file.path).string());
    return argv;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    g_tree.root = fs::temp_directory_path() / fmt::format("kv-verify-bench-{}", ::getpid());
    if (!make_tree(g_tree)) {
        std::fprintf(stderr, "cannot create the tree in %s\n", g_tree.root.c_str());
        (void)korvendil::fsutil::remove_tree(g_tree.root);
        return 1;
    }
    (void)korvendil::engine::installed_files_intact(g_tree.root, g_tree.files);  // warms the page cache
    korvendil::bench::print_load("before");
    std::vector<double> ours, openssl;
    long ours_peak = 0;
    bool ok = true;
    for (int round = 0; ok && round < rounds; ++round) {
        korvendil::bench::reset_peak_rss();
        const long before = korvendil::bench::peak_rss_kib();
        auto start = std::chrono::steady_clock::now();
        ok = korvendil::engine::installed_files_intact(g_tree.root, g_tree.files);
        ours.push_back(seconds_since(start));
        ours_peak = std::max(ours_peak, korvendil::bench::peak_rss_kib() - before);
        start = std::chrono::steady_clock::now();
        ok = ok && korvendil::bench::run_tool(tool_over_tree({"openssl", "dgst", "-sha256"}), "");
        openssl.push_back(seconds_since(start));
        std::printf("round %d: ours %.3f s (%.0f MB/s), openssl dgst -sha256 %.3f s\n", round + 1, ours.back(),
                    static_cast<double>(g_tree.bytes) / ours.back() / 1e6, openssl.back());
    }
    if (ok) {
        const auto start = std::chrono::steady_clock::now();
        const bool sha256sum = korvendil::bench::run_tool(tool_over_tree({"sha256sum"}), "");
        if (sha256sum) std::printf("context: sha256sum %.3f s\n", seconds_since(start));
        korvendil::bench::print_ratios("verify / openssl dgst -sha256", ours, openssl, 0.3);
        std::printf("peak RSS: ours %ld KiB above the tree's list (whole process %ld KiB), openssl %ld KiB\n",
                    ours_peak, korvendil::bench::peak_rss_kib(),
                    korvendil::bench::tool_peak_rss_kib(tool_over_tree({"openssl", "dgst", "-sha256"}), ""));
        korvendil::bench::print_load("after");
    } else {
        std::fprintf(stderr, "the tree was not found intact, or a tool failed\n");
    }
    (void)korvendil::fsutil::remove_tree(g_tree.root);
    return ok ? 0 : 1;
}
