// Indexing a release archive of 20,000 entries (the most the index accepts),
// beside Info-ZIP's own listing of the same archive (`unzip -l`, `zipinfo`).
// The archive is made once with python3 in the temporary folder.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/zip/zip_index.hpp"

// Times an index read done in this process against child processes that list the same archive,
// first as registered benchmarks, then as medians with ratios. main makes the archive before
// anything is timed, because the index read and the tools all work on the one path in kArchive.
// index_once and run_tool answer false on failure, which the registered benchmarks turn into an
// error.
extern char** environ;

namespace {

const std::string kArchive = "/tmp/korvendil-zip-index-bench-20000.zip";

bool make_archive() {
    if (std::filesystem::exists(kArchive)) return true;
    // The script writes to a .part name and mv runs only if python3 succeeded, so an interrupted
    // run leaves nothing under the final name for the existence test to accept. Entries go 100 to
    // a folder: i = 12345 becomes jeu/d123/fichier-12345.dat.
    const std::string script =
        "import zipfile\n"
        "with zipfile.ZipFile('" + kArchive + ".part', 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    for i in range(20000):\n"
        "        z.writestr('jeu/d%03d/fichier-%05d.dat' % (i // 100, i), 'contenu %d\\n' % i)\n";
    const std::string command = "python3 -c \"" + script + "\" && mv " + kArchive + ".part " + kArchive;
    return std::system(command.c_str()) == 0;
}

// Runs a listing tool on the archive with its output thrown away.
bool run_tool(const char* tool, const char* option) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv{const_cast<char*>(tool)};
    // The argument list ends at its first null pointer, so an absent option is left out; pushed as
    // null, it would hide the archive's path from the tool.
    if (option) argv.push_back(const_cast<char*>(option));
    argv.push_back(const_cast<char*>(kArchive.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, tool, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A failed spawn leaves no child to wait for.
    if (spawned != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool index_once(int fd) {
    const auto index = korvendil::archive::zip::read_zip_index(fd);
    return index && index->files.size() == 20000;
}

void BM_ReadZipIndex(benchmark::State& state) {
    // Opened outside the loop, so that only the indexing is timed.
    const int fd = ::open(kArchive.c_str(), O_RDONLY | O_CLOEXEC);
    for (auto _ : state) {
        if (!index_once(fd)) state.SkipWithError("index refused");
    }
    ::close(fd);
}
BENCHMARK(BM_ReadZipIndex)->Unit(benchmark::kMillisecond);

void BM_UnzipList(benchmark::State& state) {
    for (auto _ : state) {
        if (!run_tool("unzip", "-l")) state.SkipWithError("unzip -l failed");
    }
}
BENCHMARK(BM_UnzipList)->Unit(benchmark::kMillisecond);

void BM_Zipinfo(benchmark::State& state) {
    for (auto _ : state) {
        if (!run_tool("zipinfo", nullptr)) state.SkipWithError("zipinfo failed");
    }
}
BENCHMARK(BM_Zipinfo)->Unit(benchmark::kMillisecond);

// Median wall time of a few runs, in milliseconds.
template <typename F>
double median_ms(F&& run) {
    std::vector<double> times;
    for (int i = 0; i < 9; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::ranges::sort(times);
    // Nine sorted samples put the median at index 9 / 2 = 4, with four on either side.
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (!make_archive()) {
        std::fprintf(stderr, "cannot make %s (python3 needed)\n", kArchive.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const int fd = ::open(kArchive.c_str(), O_RDONLY | O_CLOEXEC);
    const double ours = median_ms([&] { index_once(fd); });
    ::close(fd);
    const double unzip = median_ms([] { run_tool("unzip", "-l"); });
    const double zipinfo = median_ms([] { run_tool("zipinfo", nullptr); });
    // Each ratio is the index read's time over the tool's, process start included: 5 ms against 20
    // ms prints 0.25, and below 1 the index read is faster.
    std::printf("median of 9: read_zip_index %.2f ms, unzip -l %.2f ms (ratio %.2f), zipinfo %.2f ms (ratio %.2f)\n",
                ours, unzip, ours / unzip, zipinfo, ours / zipinfo);
    return 0;
}
