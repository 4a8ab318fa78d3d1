// Unpacking a generated release archive of about 1.2 GB (four large deflated
// files and some 20,000 small ones) with the core's extractor, which also
// computes the CRC-32 and SHA-256 of every file and flushes the large ones to
// disk, beside `unzip -q` and `bsdtar -xf` on the same archive in the same run.
// The archive is made once in /tmp with python3 and Info-ZIP zip and removed at
// the end. KV_EXTRACT_BENCH_SCALE (default 1) shrinks or grows it;
// KV_EXTRACT_BENCH_ARCHIVE names an existing archive to use (and keep) instead.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "archive/extract/extract.hpp"
#include "archive/zip/zip_index.hpp"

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

// A fresh empty output folder per iteration; the previous one is removed and
// the disk settled outside the timed part.
fs::path fresh_output(benchmark::State& state) {
    state.PauseTiming();
    const fs::path out = workspace().root / "out";
    fs::remove_all(out);
    ::sync();
    fs::create_directories(out);
    state.ResumeTiming();
    return out;
}

void finish(benchmark::State& state) {
    state.PauseTiming();
    fs::remove_all(workspace().root / "out");
    ::sync();
    state.ResumeTiming();
}

void ExtractArchiveCore(benchmark::State& state) {
    if (!workspace().ready) return state.SkipWithError("archive generation failed");
    const int fd = ::open(workspace().archive.c_str(), O_RDONLY | O_CLOEXEC);
    auto index = archive::zip::read_zip_index(fd);
    if (!index) return state.SkipWithError(index.error().message.c_str());
    std::uint64_t bytes = 0;
    std::size_t files_hashed = 0;
    std::size_t files_flushed = 0;
    for (auto _ : state) {
        const fs::path out = fresh_output(state);
        std::atomic<std::uint8_t> control{0};
        archive::extract::ExtractProgress progress{.last_report = std::chrono::steady_clock::now(),
                                                   .bytes_total = index->total_unpacked,
                                                   .control = control,
                                                   .report = [](std::uint64_t, std::uint64_t) {}};
        auto files = archive::extract::extract_archive(fd, *index, out, progress);
        if (!files || !*files) return state.SkipWithError(files ? "stopped" : files.error().message.c_str());
        bytes += index->total_unpacked;
        files_hashed = (*files)->size();
        files_flushed = 0;
        for (const auto& file : **files) files_flushed += file.size >= archive::extract::kFlushedFileSize;
        benchmark::DoNotOptimize(files);
        finish(state);
    }
    ::close(fd);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    // Every file comes with its CRC-32 checked and its SHA-256; the large ones were fsynced.
    state.counters["files_hashed"] = static_cast<double>(files_hashed);
    state.counters["files_fsynced"] = static_cast<double>(files_flushed);
}

void run_tool(benchmark::State& state, const std::string& command_prefix) {
    if (!workspace().ready) return state.SkipWithError("archive generation failed");
    for (auto _ : state) {
        const fs::path out = fresh_output(state);
        const std::string command = "cd '" + out.string() + "' && " + command_prefix + " '" + workspace().archive.string() + "'";
        if (std::system(command.c_str()) != 0) return state.SkipWithError(command.c_str());
        finish(state);
    }
}

void UnzipQuiet(benchmark::State& state) { run_tool(state, "unzip -q"); }
void BsdtarExtract(benchmark::State& state) { run_tool(state, "bsdtar -xf"); }

}  // namespace

BENCHMARK(ExtractArchiveCore)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(UnzipQuiet)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BsdtarExtract)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();
