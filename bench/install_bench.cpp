// The whole install of a generated release of about 1 GiB unpacked (thousands
// of small files and a few large ones) from the HTTPS test service over
// loopback: download (digest taken as the bytes arrive), index, extract,
// swap and record. Side by side, in the same run, the same work by the
// reference tools on the same archive, each started directly: `curl -o`, a
// `sync` of the archive (ours flushes the download), `openssl dgst -sha256`,
// `bsdtar -xf`, and a `sync` of the files of 1 MiB or more (ours fsyncs
// those). Prints every round, then the min/median/max ratio of our time over
// the tools', the peak memory of each, and the machine's load. Everything is
// made under TMPDIR and removed at the end.
//
//   install_bench [unpacked MiB, default 1024] [rounds, default 5]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/extract/extract.hpp"
#include "bench_rounds.hpp"
#include "engine/engine.hpp"
#include "engine/install/queue.hpp"
#include "engine/install/worker.hpp"
#include "service/release_builder.hpp"
#include "service/test_service.hpp"
#include "testing/engine/test_engine.hpp"

namespace {

using namespace korvendil;
using Clock = std::chrono::steady_clock;

[[noreturn]] void stop(const std::string& why) {
    std::fprintf(stderr, "install_bench: %s\n", why.c_str());
    std::exit(1);
}

// Bytes that compress about as well as game data: a fast generator over a
// small alphabet for the small files, raw generator output for the large ones.
struct Generator {
    std::uint64_t state;
    std::uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    std::string bytes(std::size_t size, bool compressible) {
        std::string out(size, '\0');
        for (std::size_t i = 0; i < size; i += 8) {
            std::uint64_t word = next();
            for (std::size_t j = 0; j < 8 && i + j < size; ++j, word >>= 8) {
                out[i + j] = compressible ? static_cast<char>('a' + (word & 0xff) % 12) : static_cast<char>(word);
            }
        }
        return out;
    }
};

test_service::ReleaseSpec generated_release(std::uint64_t unpacked_mib) {
    test_service::ReleaseSpec spec;
    spec.game_id = "banc";
    spec.release_id = test_service::test_release_id(1);
    spec.executable = "bin/banc";
    spec.behaviour = "exit=0\n";
    Generator gen{0x9e3779b97f4a7c15ull};
    const std::uint64_t total = unpacked_mib << 20;
    const std::uint64_t small_total = total / 10;
    std::uint64_t small = 0;
    for (int i = 0; small < small_total; ++i) {
        const std::size_t size = 512 + gen.next() % (64 << 10);
        spec.extra_files.push_back({"data/" + std::to_string(i % 40) + "/f" + std::to_string(i) + ".dat",
                                    gen.bytes(size, true), true, false});
        small += size;
    }
    const std::uint64_t large = (total - small) / 4;
    for (int i = 0; i < 4; ++i) {
        spec.extra_files.push_back({"paks/pak" + std::to_string(i) + ".bin", gen.bytes(large, false), false, false});
    }
    return spec;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void run_tool(std::vector<std::string> args) {
    const std::string name = args[0];
    if (!bench::run_tool(std::move(args), "")) stop(name + " failed");
}

struct Bench {
    std::filesystem::path dir;
    test_service::TestCertificates certificates;
    std::unique_ptr<test_service::TestService> service;
    test_service::BuiltRelease release;
    manifest::Keyring keyring;
    std::string url;
    long peak_kib = 0;  // ours, above what the process held before

    explicit Bench(std::uint64_t unpacked_mib) {
        std::string pattern = (std::filesystem::temp_directory_path() / "kv-install-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) stop("no temporary folder");
        dir = pattern;
        if (auto problem = test_service::make_test_certificates(dir, certificates); !problem.empty()) stop(problem);
        service = test_service::TestService::start(certificates);
        if (!service) stop("the test service did not start");
        test_service::ReleaseBuilder builder(KV_TEST_GAME);
        release = builder.build(generated_release(unpacked_mib));
        keyring = builder.keyring();
        std::printf("release: %zu files, %.0f MiB unpacked, %.0f MiB archive\n",
                    static_cast<std::size_t>(release.file_count), static_cast<double>(release.unpacked_size) / (1 << 20),
                    static_cast<double>(release.archive.size()) / (1 << 20));
        service->add_file("banc.zip", release.archive, "\"banc\"");
        release.archive.clear();
        release.archive.shrink_to_fit();
        url = service->origin() + "/files/banc.zip";
    }
    ~Bench() {
        service.reset();
        std::filesystem::remove_all(dir);
    }

    double ours(int round) {
        const auto home = dir / ("ours-" + std::to_string(round));
        engine::testing::TestEngine parts{.home = home,
                                          .origin = service->origin(),
                                          .launcher_version = "1.0.0",
                                          .keyring = keyring,
                                          .client = engine::testing::service_client(service->origin(),
                                                                                    certificates.ca_file)};
        if (!parts.client) stop("no transport");
        if (std::getenv("KV_BENCH_PHASES")) {
            parts.events = [start = Clock::now(), last = std::string()](unsigned, json::JsonValue view) mutable {
                auto state = std::string(json::get_json_str(view, "state").value_or(""));
                if (state != last) std::printf("  %.3f s %s\n", seconds_since(start), state.c_str());
                last = state;
            };
        }
        engine::EngineState state;
        state.settings.usage_stats = false;
        engine::Catalog catalog;
        catalog.releases["banc"] = engine::CatalogRelease{
            .game_id = "banc", .id = release.release_id, .version = release.version, .revision = release.revision,
            .size = 0, .unpacked_size = release.unpacked_size, .download_url = url, .manifest = release.manifest,
            .signature = release.signature, .key_id = release.key_id};
        state.catalog = std::make_shared<const engine::Catalog>(std::move(catalog));
        auto engine = parts.make(std::move(state));

        bench::reset_peak_rss();
        const long before = bench::peak_rss_kib();
        const auto start = Clock::now();
        if (!engine::request_install(*engine, "banc") || !engine::run_next_task(*engine)) stop("nothing ran");
        const double elapsed = seconds_since(start);
        peak_kib = std::max(peak_kib, bench::peak_rss_kib() - before);
        auto locked = engine->lock();
        auto finished = locked->finished.find("banc");
        if (finished == locked->finished.end() || finished->second.phase != "completed") {
            stop("the install did not complete: " +
                 (finished != locked->finished.end() && finished->second.error ? finished->second.error->message : ""));
        }
        std::filesystem::remove_all(home);
        return elapsed;
    }

    std::vector<std::string> curl_args(const std::string& archive) const {
        return {"curl", "-s", "-f", "-o", archive, "--cacert", certificates.ca_file.string(), url};
    }
    static std::vector<std::string> bsdtar_args(const std::string& archive, const std::filesystem::path& out) {
        return {"bsdtar", "-xf", archive, "-C", out.string()};
    }
    // The files the core fsyncs: those of 1 MiB or more.
    static std::vector<std::string> large_files(const std::filesystem::path& out) {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
            if (entry.is_regular_file() && entry.file_size() >= archive::extract::kFlushedFileSize) {
                found.push_back(entry.path().string());
            }
        }
        return found;
    }

    // One more chain of the tools, untimed, for the peak memory of each.
    std::string tools_memory() {
        const auto home = dir / "tools-memory";
        std::filesystem::create_directories(home / "out");
        const auto archive = (home / "banc.zip").string();
        const long curl = bench::tool_peak_rss_kib(curl_args(archive), "");
        const long openssl = bench::tool_peak_rss_kib({"openssl", "dgst", "-sha256", archive}, "");
        const long bsdtar = bench::tool_peak_rss_kib(bsdtar_args(archive, home / "out"), "");
        std::filesystem::remove_all(home);
        return "curl " + std::to_string(curl) + " KiB, openssl " + std::to_string(openssl) + " KiB, bsdtar " +
               std::to_string(bsdtar) + " KiB";
    }

    double tools(int round) {
        const auto home = dir / ("tools-" + std::to_string(round));
        std::filesystem::create_directories(home / "out");
        const auto archive = (home / "banc.zip").string();
        const auto start = Clock::now();
        run_tool(curl_args(archive));
        run_tool({"sync", archive});
        const double downloaded = seconds_since(start);
        run_tool({"openssl", "dgst", "-sha256", archive});
        const double hashed = seconds_since(start);
        run_tool(bsdtar_args(archive, home / "out"));
        if (!bench::sync_files(large_files(home / "out"))) stop("sync failed");
        const double elapsed = seconds_since(start);
        if (std::getenv("KV_BENCH_PHASES")) {
            std::printf("  tools: curl %.3f s, openssl %.3f s, bsdtar %.3f s\n", downloaded, hashed - downloaded,
                        elapsed - hashed);
        }
        std::filesystem::remove_all(home);
        return elapsed;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    Bench bench(mib);
    bench::print_load("before");
    std::vector<double> ours, tools;
    for (int round = 0; round < rounds; ++round) {
        // Each side starts with nothing waiting to be written back, so that
        // neither pays for the other's writes.
        ::sync();
        tools.push_back(bench.tools(round));
        ::sync();
        ours.push_back(bench.ours(round));
        std::printf("round %d: ours %.3f s, tools %.3f s\n", round + 1, ours.back(), tools.back());
    }
    bench::print_ratios("install / curl + openssl + bsdtar", ours, tools, 0.5);
    std::printf("peak RSS: ours %ld KiB (above the test service), %s\n", bench.peak_kib, bench.tools_memory().c_str());
    bench::print_load("after");
    return 0;
}
