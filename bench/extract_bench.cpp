// Unpacking a generated release archive of about 1.2 GB (four large deflated
// files and some 20,000 small ones) with the core's extractor, which also
// computes the CRC-32 and SHA-256 of every file and flushes the large ones to
// disk, beside `unzip -q` and `bsdtar -xf` on the same archive in the same
// run, round after round. The tools are started directly, and each is
// followed, inside its timing, by a `sync` of the files the core fsyncs (those
// of 1 MiB or more). Prints each round, then the min/median/max ratio of our
// time over each tool's, the peak memory of each, and the machine's load.
// The archive is made under TMPDIR with python3 and Info-ZIP zip and removed
// at the end. KV_EXTRACT_BENCH_SCALE (default 1) shrinks or grows it;
// KV_EXTRACT_BENCH_ARCHIVE names an existing archive to use (and keep) instead.
//
//   extract_bench [rounds, default 5]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "archive/extract/extract.hpp"
#include "archive/zip/zip_index.hpp"
#include "bench_rounds.hpp"

namespace {

namespace fs = std::filesystem;
using namespace korvendil;

// Text-like content (about 2:1 under deflate) with incompressible stretches.
constexpr const char* kGenerator = R"PY(
import os, random, sys
root, scale = sys.argv[1], float(sys.argv[2])
rnd = random.Random(7)
words = [bytes(rnd.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rnd.randint(2, 9))) for _ in range(4000)]
def text(n):
    out = bytearray()
    while len(out) < n:
        out += b" ".join(rnd.choices(words, k=2048)) + b"\n"
    return bytes(out[:n])
base = text(8 << 20)
noise = random.Random(8).randbytes(1 << 20)
def blob(n, seed):
    r = random.Random(seed); out = bytearray()
    while len(out) < n:
        a = r.randrange(0, len(base) - (1 << 16)); out += base[a:a + (1 << 16)]
        if r.random() < 0.3:
            b = r.randrange(0, len(noise) - 4096); out += noise[b:b + r.randint(256, 4096)]
    return bytes(out[:n])
big = int(200 * (1 << 20) * scale)
for i in range(4):
    d = os.path.join(root, "data", "pak%d" % i); os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "assets.pak"), "wb") as f: f.write(blob(big, i))
for i in range(max(int(19880 * scale) - 4, 1)):
    d = os.path.join(root, "res", "g%03d" % (i // 200)); os.makedirs(d, exist_ok=True)
    size = rnd.choice([200, 1500, 8000, 15000, 30000, 60000])
    with open(os.path.join(d, "f%05d.dat" % i), "wb") as f: f.write(blob(size, 1000 + i))
)PY";

struct Workspace {
    fs::path root;
    fs::path archive;
    bool ready = false;

    Workspace() {
        const char* scale = std::getenv("KV_EXTRACT_BENCH_SCALE");
        const char* given = std::getenv("KV_EXTRACT_BENCH_ARCHIVE");
        root = fs::temp_directory_path() / ("kv-extract-bench-" + std::to_string(::getpid()));
        fs::create_directories(root / "tree");
        if (given != nullptr) {
            archive = given;
            ready = fs::exists(archive);
            return;
        }
        archive = root / "release.zip";
        std::ofstream(root / "gen.py") << kGenerator;
        const std::string command = "python3 '" + (root / "gen.py").string() + "' '" + (root / "tree").string() +
                                    "' " + (scale ? scale : "1") + " && cd '" + (root / "tree").string() +
                                    "' && zip -r -q -6 '" + archive.string() + "' . && cd / && rm -rf '" +
                                    (root / "tree").string() + "'";
        ready = std::system(command.c_str()) == 0;
    }
    ~Workspace() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

Workspace& workspace() {
    static Workspace w;
    return w;
}

// A fresh empty output folder, with the disk settled before the timing.
fs::path fresh_output() {
    const fs::path out = workspace().root / "out";
    fs::remove_all(out);
    ::sync();
    fs::create_directories(out);
    return out;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Side {
    std::vector<double> seconds;
    long peak_kib = 0;
};

bool run_ours(int fd, const archive::zip::ArchiveIndex& index, Side& side) {
    const fs::path out = fresh_output();
    std::atomic<std::uint8_t> control{0};
    archive::extract::ExtractProgress progress{.last_report = std::chrono::steady_clock::now(),
                                               .bytes_total = index.total_unpacked,
                                               .control = control,
                                               .report = [](std::uint64_t, std::uint64_t) {}};
    bench::reset_peak_rss();
    const long before = bench::peak_rss_kib();
    const auto start = std::chrono::steady_clock::now();
    auto files = archive::extract::extract_archive(fd, index, out, progress);
    side.seconds.push_back(seconds_since(start));
    side.peak_kib = std::max(side.peak_kib, bench::peak_rss_kib() - before);
    if (!files || !*files) {
        std::fprintf(stderr, "extraction failed: %s\n", files ? "stopped" : files.error().message.c_str());
        return false;
    }
    return (*files)->size() == index.files.size();
}

std::vector<std::string> tool_args(const std::string& tool) {
    if (tool == "unzip") return {"unzip", "-q", workspace().archive.string()};
    return {"bsdtar", "-xf", workspace().archive.string()};
}

bool run_tool(const std::string& tool, const archive::zip::ArchiveIndex& index, Side& side) {
    const fs::path out = fresh_output();
    std::vector<std::string> flushed;
    for (const auto& file : index.files) {
        if (file.unpacked_size >= archive::extract::kFlushedFileSize) flushed.push_back((out / file.path).string());
    }
    const auto start = std::chrono::steady_clock::now();
    const bool ok = bench::run_tool(tool_args(tool), out) && bench::sync_files(flushed);
    side.seconds.push_back(seconds_since(start));
    if (!ok) std::fprintf(stderr, "%s failed\n", tool.c_str());
    return ok;
}

// One more run, untimed, for the tool's own peak memory.
void measure_tool_memory(const std::string& tool, Side& side) {
    side.peak_kib = bench::tool_peak_rss_kib(tool_args(tool), fresh_output());
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (!workspace().ready) {
        std::fprintf(stderr, "archive generation failed\n");
        return 1;
    }
    const int fd = ::open(workspace().archive.c_str(), O_RDONLY | O_CLOEXEC);
    auto index = archive::zip::read_zip_index(fd);
    if (!index) {
        std::fprintf(stderr, "%s\n", index.error().message.c_str());
        return 1;
    }
    std::printf("archive: %zu files, %.0f MiB unpacked\n", index->files.size(),
                static_cast<double>(index->total_unpacked) / (1 << 20));
    bench::print_load("before");
    Side ours, unzip, bsdtar;
    for (int round = 0; round < rounds; ++round) {
        if (!run_ours(fd, *index, ours) || !run_tool("unzip", *index, unzip) || !run_tool("bsdtar", *index, bsdtar)) {
            return 1;
        }
        std::printf("round %d: ours %.3f s, unzip -q %.3f s, bsdtar -xf %.3f s\n", round + 1, ours.seconds.back(),
                    unzip.seconds.back(), bsdtar.seconds.back());
    }
    measure_tool_memory("unzip", unzip);
    measure_tool_memory("bsdtar", bsdtar);
    fs::remove_all(workspace().root / "out");
    ::close(fd);
    bench::print_ratios("extract / bsdtar -xf", ours.seconds, bsdtar.seconds, 0.35);
    bench::print_ratios("extract / unzip -q", ours.seconds, unzip.seconds, 0.25);
    std::printf("peak RSS: ours %ld KiB above the index (whole process %ld KiB), unzip %ld KiB, bsdtar %ld KiB\n",
                ours.peak_kib, bench::peak_rss_kib(), unzip.peak_kib, bsdtar.peak_kib);
    bench::print_load("after");
    return 0;
}
