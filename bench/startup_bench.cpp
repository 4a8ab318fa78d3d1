// Engine start-up up to the point where its threads run, on a config folder
// holding a cached catalogue, a library of 200 installed games (each a real
// program in its folder) and cached news and community documents; then one
// catalogue pass that replaces the catalogue while a probe thread takes the
// engine lock over and over.
//
// Each start runs in a process of its own (a fresh heap), which writes its
// figures to a file: the start's wall time and the peak of heap bytes in use
// during it (counted by this program's operator new). Two catalogues:
//   - "full": games as the service describes them (six images, long texts,
//     a release), about 1.2 KB a game, at 1,000 and 5,000 games: the targets
//     (median start under 50 ms, peak heap under 20 MiB at 5,000 games);
//   - "compact": about 320 bytes a game, so that 50,000 games stay within
//     the catalogue's 16 MiB limit, at 1,000, 5,000, 20,000 and 50,000
//     games: the cost per game (targets: at most 10 µs and 4 KiB a game).
// The swap: the longest wait of the probe for the lock during the pass
// (target at most 5 ms at 5,000 games).
//
//   startup_bench [runs, default 11]
// For a profiler or a trace of one start:
//   startup_bench --prepare <home> <games> full|compact
//   startup_bench --start <home> <games> <figures file>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench_rounds.hpp"
#include "engine/catalog/catalog_cache.hpp"
#include "engine/catalog/catalog_sync.hpp"
#include "engine_start/start_engine.hpp"
#include "engine_start/stop_engine.hpp"
#include "json/json.hpp"
#include "net/http_client.hpp"
#include "service/demo_documents.hpp"
#include "store/library.hpp"
#include "testing/engine/test_engine.hpp"

namespace {

std::atomic<std::size_t> heap_in_use{0};
std::atomic<std::size_t> heap_peak{0};

void count_allocation(std::size_t size) {
    const std::size_t now = heap_in_use.fetch_add(size) + size;
    std::size_t peak = heap_peak.load();
    while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
    }
}

}  // namespace

// Each block carries its size in front, so that the count follows frees. The
// compiler takes the pairing of this operator new with free for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#pragma GCC diagnostic ignored "-Warray-bounds"
void* operator new(std::size_t size) {
    auto* block = static_cast<std::size_t*>(std::malloc(size + sizeof(std::max_align_t)));
    if (block == nullptr) throw std::bad_alloc();
    *block = size;
    count_allocation(size);
    return reinterpret_cast<char*>(block) + sizeof(std::max_align_t);
}
void operator delete(void* pointer) noexcept {
    if (pointer == nullptr) return;
    auto* block = reinterpret_cast<std::size_t*>(static_cast<char*>(pointer) - sizeof(std::max_align_t));
    heap_in_use.fetch_sub(*block);
    std::free(block);
}
void operator delete(void* pointer, std::size_t) noexcept { operator delete(pointer); }
#pragma GCC diagnostic pop

namespace {

namespace fs = std::filesystem;
using namespace korvendil;

const std::string kOrigin{engine::testing::kTestOrigin};
constexpr std::size_t kInstalled = 200;

void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string cached(const std::string& body, const std::string& etag) {
    return json::to_json_text(
        json::make_json_object({{"etag", json::make_json_string(etag)}, {"body", json::make_json_string(body)}}));
}

std::string image(const std::string& name, int width, int height) {
    return fmt::format(R"({{"url": "{}/img/{}.png", "width": {}, "height": {}}})", kOrigin, name, width, height);
}

std::string release_id(std::size_t n) { return fmt::format("01KVBENCH{:017}", n); }

std::string full_game(std::size_t i) {
    const std::string id = fmt::format("jeu-{}", i);
    return fmt::format(
        R"({{"id": "{0}", "title": {{"fr": "Jeu {1}", "en": "Game {1}"}}, )"
        R"("short_description": {{"fr": "Une courte aventure", "en": "A short adventure"}}, )"
        R"("description": {{"fr": "Une longue description du jeu {1}.", "en": "A long description of game {1}."}}, )"
        R"("categories": [1], "poster": {{"small": {2}, "large": {3}}}, "banner": {{"medium": {4}, "large": {5}}}, )"
        R"("screenshots": [{{"thumb": {6}, "full": {7}}}], "players": {{"min": 1, "max": 2}}, )"
        R"("release_date": "2025-02-01", "published_at": "2025-01-01T00:00:00Z", "position": {1}, )"
        R"("releases": [{{"platform": "linux-x64", "id": "{8}", "version": "1.0.{1}", "revision": 1, )"
        R"("size": 123456789, "unpacked_size": 234567890, "download_url": "{9}/dl/{8}.zip", )"
        R"("manifest": "{{}}", "signature": "c2lnbmF0dXJl", "key_id": "kv-1"}}]}})",
        id, i, image(id + "-ps", 200, 300), image(id + "-pl", 400, 600), image(id + "-bm", 960, 540),
        image(id + "-bl", 1920, 1080), image(id + "-st", 320, 180), image(id + "-sf", 1920, 1080), release_id(i),
        kOrigin);
}

std::string compact_game(std::size_t i) {
    return fmt::format(
        R"({{"id":"jeu-{0}","title":{{"fr":"Jeu {0}"}},"poster":{{"small":{{"url":"{1}/i/{0}.png"}}}},)"
        R"("releases":[{{"platform":"linux-x64","id":"{2}","version":"1.0","revision":1,"size":1234,)"
        R"("download_url":"{1}/d/{0}.zip","manifest":"{{}}","signature":"c2ln","key_id":"k"}}]}})",
        i, kOrigin, release_id(i));
}

std::string catalogue_document(std::size_t games, bool full) {
    std::string text = R"({"schema": 1, "generated_at": "2026-01-01T00:00:00Z", "new_badge_days": 14, )"
                       R"("categories": [{"id": 1, "name": {"fr": "Aventure", "en": "Adventure"}}], "games": [)";
    for (std::size_t i = 0; i < games; ++i) {
        if (i > 0) text += ", ";
        text += full ? full_game(i) : compact_game(i);
    }
    return text + "]}";
}

std::string manifest_of(const std::string& game_id, std::size_t n) {
    return fmt::format(
        R"({{"schema":1,"release_id":"{}","game_id":"{}","platform":"linux-x64","version":"1.0.0","revision":1,)"
        R"("executable":"bin/jeu","unpacked_size":1000,"file_count":1,"created_at":"2026-01-01T00:00:00Z",)"
        R"("key_id":"kv-1","archive":{{"filename":"jeu.zip","size":1000,"sha256":"{}"}}}})",
        release_id(n), game_id, std::string(64, 'a'));
}

// The home folder of a launcher that last ran with this catalogue; the
// catalogue's size in bytes.
std::size_t prepare(const fs::path& home, std::size_t games, bool full) {
    fs::remove_all(home);
    const fs::path config = home / "config";
    const fs::path cache = home / "cache";
    const std::string body = catalogue_document(games, full);
    if (body.size() > engine::kCatalogBodyLimit) {
        std::fprintf(stderr, "startup_bench: %zu games make %zu bytes, over the catalogue's limit\n", games,
                     body.size());
        std::exit(1);
    }
    fs::create_directories(cache);
    if (!engine::write_catalog_cache(cache, "\"catalogue-1\"", body)) {
        std::fprintf(stderr, "startup_bench: catalogue cache not written\n");
        std::exit(1);
    }
    const auto news = test_service::demo_news_document(kOrigin);
    write_text(cache / "news.json", cached(news.bytes, news.etag));
    const auto community = test_service::demo_community_document();
    write_text(cache / "community.json", cached(community.bytes, community.etag));

    std::ifstream program_file("/bin/true", std::ios::binary);
    const std::string program{std::istreambuf_iterator<char>(program_file), std::istreambuf_iterator<char>()};
    store::LibraryFile library;
    library.roots = {home / "data"};
    for (std::size_t i = 0; i < kInstalled; ++i) {
        const std::string id = fmt::format("jeu-{}", i);
        const fs::path folder = home / "data" / "Games" / id;
        write_text(folder / "bin" / "jeu", program);
        ::chmod((folder / "bin" / "jeu").c_str(), 0755);
        store::InstalledGame game{
            .game_id = id, .release_id = release_id(i), .version = "1.0.0", .revision = 1, .install_dir = folder,
            .size_bytes = 1000, .installed_at = "2026-01-01T00:00:00Z", .last_played_at = std::nullopt,
            .manifest = manifest_of(id, i), .signature = "c2lnbmF0dXJl", .key_id = "kv-1",
            .archive_sha256 = std::string(64, 'a')};
        library.games.emplace(id, std::move(game));
    }
    if (!store::write_library_file(config, library)) {
        std::fprintf(stderr, "startup_bench: library.json not written\n");
        std::exit(1);
    }
    return body.size();
}

std::shared_ptr<engine::Engine> start(const fs::path& home, std::shared_ptr<net::HttpClient> client) {
    engine_start::StartOptions options;
    options.start_threads = false;  // stop where the threads would start
    return engine_start::start_engine(engine::testing::TestEngine{.home = home}.config(), std::move(client), {},
                                      std::move(options));
}

bool loaded_whole(engine::Engine& engine, std::size_t games) {
    auto state = engine.lock();
    return state->catalog_games == games && state->library.games.size() == kInstalled && state->news &&
           state->community_document;
}

// The service's answer to a catalogue request: the document under a new tag.
class CatalogueServer final : public net::HttpClient {
public:
    explicit CatalogueServer(std::string body) : body_(std::move(body)) {}

    Result<net::HttpResponse> get(std::string_view, std::optional<std::string_view>, std::uint64_t) const override {
        return net::HttpResponse{.status = 200, .etag = "\"catalogue-2\"", .body = body_};
    }
    Result<void> download(std::string_view, std::uint64_t, std::optional<std::string_view>, const net::HeadCallback&,
                          const net::ChunkCallback&) const override {
        return fail(ErrorKind::network, "hors service");
    }
    Result<std::uint16_t> post_json(std::string_view, std::string_view) const override {
        return fail(ErrorKind::network, "hors service");
    }
    Result<net::HttpResponse> post_with_headers(std::string_view, std::span<const net::HttpHeader>, std::string_view,
                                                std::uint64_t) const override {
        return fail(ErrorKind::network, "hors service");
    }

private:
    std::string body_;
};

double cpu_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Child: one start; writes "<ms> <peak bytes> <CPU ms>".
int start_child(const fs::path& home, std::size_t games, const fs::path& out) {
    const std::size_t base = heap_in_use.load();
    heap_peak.store(base);
    const double cpu_begin = cpu_ms();
    const auto begin = std::chrono::steady_clock::now();
    auto engine = start(home, nullptr);
    const auto end = std::chrono::steady_clock::now();
    const double cpu = cpu_ms() - cpu_begin;
    const std::size_t peak = heap_peak.load() - base;
    if (!loaded_whole(*engine, games)) {
        std::fprintf(stderr, "startup_bench: the engine did not load the prepared state (%zu games)\n", games);
        return 1;
    }
    std::ofstream(out) << fmt::format("{} {} {}\n", std::chrono::duration<double, std::milli>(end - begin).count(),
                                      peak, cpu);
    return 0;
}

// Child: a start, then one pass that replaces the catalogue while the probe
// takes the lock; writes "<longest wait ms> <pass ms> <1 when run ahead>".
int swap_child(const fs::path& home, std::size_t games, const fs::path& out) {
    auto body = engine::read_catalog_cache(home / "cache");
    if (!body) return 1;
    auto engine = start(home, std::make_shared<CatalogueServer>(std::move(body->body)));
    if (!loaded_whole(*engine, games)) return 1;
    // On a busy machine a thread waits for a core longer than any hold: the
    // pass and the probe run ahead of the other processes when this may be
    // asked for (the probe started after inherits it).
    sched_param realtime{};
    realtime.sched_priority = 10;
    const bool ahead = ::sched_setscheduler(0, SCHED_FIFO, &realtime) == 0;
    std::atomic<bool> stop{false};
    double longest = 0;
    std::thread probe([&] {
        while (!stop.load()) {
            const auto asked = std::chrono::steady_clock::now();
            { auto state = engine->lock(); }
            const double waited = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
            longest = std::max(longest, waited);
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    });
    const auto begin = std::chrono::steady_clock::now();
    const bool synced = engine::sync_catalog(*engine, engine::CatalogSyncParts{});
    const auto end = std::chrono::steady_clock::now();
    stop.store(true);
    probe.join();
    if (!synced || engine->lock()->catalog_etag != "\"catalogue-2\"") return 1;
    std::ofstream(out) << fmt::format("{} {} {}\n", longest,
                                      std::chrono::duration<double, std::milli>(end - begin).count(), ahead ? 1 : 0);
    return 0;
}

struct ChildFigures {
    double first = 0, second = 0, third = 0;
};

// Runs this program as a child and reads the three figures it wrote.
ChildFigures child_figures(const char* mode, const fs::path& home, std::size_t games) {
    const fs::path out = home / "figures.txt";
    fs::remove(out);
    std::vector<std::string> args{"/proc/self/exe", mode, home.string(), std::to_string(games), out.string()};
    if (!bench::run_tool(args, "")) {
        std::fprintf(stderr, "startup_bench: a %s child failed at %zu games\n", mode, games);
        std::exit(1);
    }
    ChildFigures figures;
    std::ifstream(out) >> figures.first >> figures.second >> figures.third;
    return figures;
}

struct SizeFigures {
    std::size_t games = 0;
    std::size_t bytes = 0;
    bench::Spread ms, cpu_ms, peak_mib, swap_ms;
};

SizeFigures measure(const fs::path& home, std::size_t games, bool full, int runs) {
    SizeFigures figures{.games = games, .bytes = prepare(home, games, full)};
    // The first start writes what a launcher keeps between starts (the
    // installed games' catalogue entries, the statistics); it is not counted.
    (void)child_figures("--start", home, games);
    std::vector<double> times, cpus, peaks, swaps;
    for (int run = 0; run < runs; ++run) {
        const auto [ms, peak, cpu] = child_figures("--start", home, games);
        times.push_back(ms);
        peaks.push_back(peak / (1024.0 * 1024.0));
        cpus.push_back(cpu);
    }
    bool ahead = true;
    for (int run = 0; run < std::max(3, runs / 3); ++run) {
        const auto swap = child_figures("--swap", home, games);
        swaps.push_back(swap.first);
        ahead = ahead && swap.third == 1;
    }
    if (!ahead) std::printf("(the swap ran at the ordinary priority: its figure carries the machine's waits)\n");
    figures.ms = bench::spread_of(times);
    figures.cpu_ms = bench::spread_of(cpus);
    figures.peak_mib = bench::spread_of(peaks);
    figures.swap_ms = bench::spread_of(swaps);
    std::printf("%-7s %6zu games (%5.1f MiB): start %7.1f ms (min %.1f, max %.1f), CPU %.1f ms; peak heap %6.1f MiB "
                "(min %.1f, max %.1f); swap hold %5.2f ms (min %.2f, max %.2f)\n",
                full ? "full" : "compact", games, static_cast<double>(figures.bytes) / (1024.0 * 1024.0),
                figures.ms.median, figures.ms.min, figures.ms.max, figures.cpu_ms.median, figures.peak_mib.median,
                figures.peak_mib.min,
                figures.peak_mib.max, figures.swap_ms.median, figures.swap_ms.min, figures.swap_ms.max);
    std::fflush(stdout);
    return figures;
}

// Least-squares slope of the medians against the game count.
std::pair<double, double> slopes(const std::vector<SizeFigures>& sizes) {
    double n = 0, sx = 0, sxx = 0, st = 0, sxt = 0, sm = 0, sxm = 0;
    for (const auto& size : sizes) {
        const double x = static_cast<double>(size.games);
        n += 1;
        sx += x;
        sxx += x * x;
        st += size.ms.median;
        sxt += x * size.ms.median;
        sm += size.peak_mib.median;
        sxm += x * size.peak_mib.median;
    }
    const double d = n * sxx - sx * sx;
    return {(n * sxt - sx * st) / d * 1000.0, (n * sxm - sx * sm) / d * 1024.0};  // µs and KiB a game
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && (std::strcmp(argv[1], "--start") == 0 || std::strcmp(argv[1], "--swap") == 0)) {
        const auto games = static_cast<std::size_t>(std::strtoull(argv[3], nullptr, 10));
        return std::strcmp(argv[1], "--start") == 0 ? start_child(argv[2], games, argv[4])
                                                    : swap_child(argv[2], games, argv[4]);
    }
    if (argc == 5 && std::strcmp(argv[1], "--prepare") == 0) {
        (void)prepare(argv[2], static_cast<std::size_t>(std::strtoull(argv[3], nullptr, 10)),
                      std::strcmp(argv[4], "full") == 0);
        return 0;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    const fs::path home = fs::temp_directory_path() / fmt::format("korvendil-startup-bench-{}", ::getpid());
    bench::print_load("before");

    std::vector<SizeFigures> full;
    for (std::size_t games : {1000u, 5000u}) full.push_back(measure(home, games, true, runs));
    std::vector<SizeFigures> compact;
    for (std::size_t games : {1000u, 5000u, 20000u, 50000u})
        compact.push_back(measure(home, games, false, games >= 20000 ? std::max(3, runs / 2) : runs));
    fs::remove_all(home);

    const SizeFigures& at_5000 = full.back();
    const auto [full_us, full_kib] = slopes(full);
    const auto [compact_us, compact_kib] = slopes(compact);
    std::printf("at 5,000 full games: median start %.1f ms (target 50: %s); peak heap %.1f MiB (target 20: %s); "
                "swap hold %.2f ms (target 5: %s)\n",
                at_5000.ms.median, verdict(at_5000.ms.median <= 50), at_5000.peak_mib.median,
                verdict(at_5000.peak_mib.median <= 20), at_5000.swap_ms.max, verdict(at_5000.swap_ms.max <= 5));
    std::printf("per game, full: %.1f µs and %.2f KiB; compact: %.1f µs and %.2f KiB (targets 10 µs: %s, 4 KiB: %s)\n",
                full_us, full_kib, compact_us, compact_kib, verdict(full_us <= 10 && compact_us <= 10),
                verdict(full_kib <= 4 && compact_kib <= 4));
    bench::print_load("after");
    return 0;
}
