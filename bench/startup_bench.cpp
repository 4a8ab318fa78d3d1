// Engine start-up up to the point where its threads run, on a config folder
// holding a cached catalogue of 5,000 games, a library of 200 installed games
// (each a real program in its folder) and cached news and community
// documents. Prints the median time of the runs and the peak of heap bytes
// in use during one start (counted by this program's operator new); the
// targets are under 50 ms and under 30 MiB.
//
//   startup_bench [runs, default 20]
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine_start/start_engine.hpp"
#include "engine_start/stop_engine.hpp"
#include "json/json.hpp"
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

std::string catalogue_document(std::size_t games) {
    std::string text = R"({"schema": 1, "generated_at": "2026-01-01T00:00:00Z", "new_badge_days": 14, )"
                       R"("categories": [{"id": 1, "name": {"fr": "Aventure", "en": "Adventure"}}], "games": [)";
    for (std::size_t i = 0; i < games; ++i) {
        const std::string id = fmt::format("jeu-{}", i);
        if (i > 0) text += ", ";
        text += fmt::format(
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
            image(id + "-bl", 1920, 1080), image(id + "-st", 320, 180), image(id + "-sf", 1920, 1080),
            release_id(i), kOrigin);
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

void prepare(const fs::path& home) {
    const fs::path config = home / "config";
    const fs::path cache = home / "cache";
    write_text(cache / "catalog.json", cached(catalogue_document(5000), "\"catalogue-1\""));
    const auto news = test_service::demo_news_document(kOrigin);
    write_text(cache / "news.json", cached(news.bytes, news.etag));
    const auto community = test_service::demo_community_document();
    write_text(cache / "community.json", cached(community.bytes, community.etag));

    std::ifstream program_file("/bin/true", std::ios::binary);
    const std::string program{std::istreambuf_iterator<char>(program_file), std::istreambuf_iterator<char>()};
    store::LibraryFile library;
    library.roots = {home / "data"};
    for (std::size_t i = 0; i < 200; ++i) {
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
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const fs::path home = fs::temp_directory_path() / fmt::format("korvendil-startup-bench-{}", ::getpid());
    prepare(home);

    std::vector<double> times;
    std::size_t peak = 0;
    for (int run = 0; run < runs; ++run) {
        engine_start::StartOptions options;
        options.start_threads = false;  // stop where the threads would start
        const std::size_t base = heap_in_use.load();
        heap_peak.store(base);
        const auto start = std::chrono::steady_clock::now();
        auto engine = engine_start::start_engine(engine::testing::TestEngine{.home = home}.config(), nullptr, {},
                                                 std::move(options));
        const auto end = std::chrono::steady_clock::now();
        peak = std::max(peak, heap_peak.load() - base);
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        bool whole = false;
        {
            auto state = engine->lock();
            whole = state->catalog_games == 5000 && state->library.games.size() == 200 && state->news &&
                    state->community_document;
        }
        if (!whole) {
            std::fprintf(stderr, "startup_bench: the engine did not load the prepared state\n");
            return 1;
        }
    }
    std::sort(times.begin(), times.end());
    std::printf("start_engine: median %.1f ms (min %.1f, max %.1f) over %d runs; peak heap %.1f MiB\n",
                times[times.size() / 2], times.front(), times.back(), runs,
                static_cast<double>(peak) / (1024.0 * 1024.0));
    std::printf("targets: under 50 ms and under 30 MiB\n");
    fs::remove_all(home);
    return 0;
}
