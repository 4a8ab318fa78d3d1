// Reading a catalogue of 5,000 games, about the largest the service sends:
// the engine's reader (JSON, every rule, the normalised document, the tables)
// and installing the result in the engine state, beside nlohmann::json reading
// the same bytes into its DOM and nothing more.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include <fmt/format.h>

#include "engine/catalog.hpp"
#include "engine/engine_state.hpp"
#include "json/json.hpp"

namespace {

using namespace korvendil;

// Builds one large catalogue text in memory and times three ways of reading it: the core's JSON
// reader alone, the engine's full reader with the swap into the engine state, and nlohmann::json's
// DOM. Small helpers nest JSON fragments from single words up to a whole game, drawing from one
// seeded generator, and catalogue() joins them once for the process. Each benchmark stops the
// program if its parse fails, and calls report() after its loop, when the iteration count is
// final.
constexpr std::string_view kOrigin = "https://service.test";

// No word holds a quote or a backslash, because the text is pasted into JSON strings without
// escaping. The accented letters make the readers handle multi-byte UTF-8.
const char* const kWords[] = {"ombre", "forêt", "étoile", "cœur", "rivière", "château", "dragon", "pixel",
                              "noyau", "légende", "Île", "voyage", "nuit", "quête", "ruine", "âme"};

std::string words(std::mt19937_64& random, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += ' ';
        text += kWords[random() % std::size(kWords)];
    }
    return text;
}

std::string localized(std::mt19937_64& random, int count) {
    return fmt::format(R"({{"fr":"{}","en":"{}"}})", words(random, count), words(random, count));
}

std::string image(int game, std::string_view role, int width, int height) {
    return fmt::format(R"({{"url":"https://service.test/images/{}/{}.webp","width":{},"height":{}}})", game, role,
                       width, height);
}

// The id is 15 fixed characters, the game number padded to five digits and a six-letter suffix
// that keeps a game's two releases apart: game 42 at index 0 ends in 00042AAAAAA. Unpacked sizes
// reach about 8 billion, so they need more than 32 bits.
std::string release(std::mt19937_64& random, int game, std::string_view platform, int index) {
    std::string manifest(240, 'm');
    return fmt::format(
        R"({{"platform":"{}","id":"01HZX3V8Q2K7M9N{:05}{}","version":"1.{}.{}","revision":{},"size":{},)"
        R"("unpacked_size":{},"download_url":"https://service.test/releases/{}/{}.zip","manifest":"{}",)"
        R"("signature":"{}","key_id":"kv-2024","published_at":"2024-03-01T10:00:00Z","notes":{}}})",
        platform, game, index == 0 ? "AAAAAA" : "BBBBBB", random() % 10, random() % 30, 1 + random() % 40,
        1000000 + random() % 4000000000ULL, 2000000 + random() % 8000000000ULL, game, platform, manifest,
        std::string(88, 's'), localized(random, 12));
}

std::string game(std::mt19937_64& random, int n) {
    std::string screenshots;
    // The temporary role names passed to image() as views live until the end of the whole
    // expression, long enough for the formatting.
    for (int i = 0; i < 3; ++i)
        screenshots += fmt::format(R"({}{{"thumb":{},"full":{}}})", i ? "," : "",
                                   image(n, fmt::format("s{}t", i), 320, 180),
                                   image(n, fmt::format("s{}f", i), 1920, 1080));
    // Category numbers are drawn below 12 to match the 12 categories catalogue() writes. Studios
    // repeat every 97 games, so games 0 and 97 share studio-0, while each game has its own artist.
    return fmt::format(
        R"({{"id":"jeu-{}","title":{},"short_description":{},"description":{},"categories":[{},{}],)"
        R"("poster":{{"small":{},"large":{}}},"banner":{{"medium":{},"large":{},"focus":{{"x":0.4,"y":0.6}}}},)"
        R"("screenshots":[{}],"trailer_url":"https://video.example/{}.mp4","players":{{"min":1,"max":{}}},)"
        R"("controller_support":"full","age_rating":"PEGI 7","min_requirements":{},"release_date":"2024-02-01",)"
        R"("published_at":"2024-01-01T00:00:00Z","updated_at":"2024-03-01T00:00:00Z","position":{},)"
        R"("releases":[{},{}],"revoked":{{"linux-x64":[1,2]}},)"
        R"("creators":[{{"slug":"studio-{}","name":"Studio {}","kind":"studio","main":true}},)"
        R"({{"slug":"artiste-{}","name":"Artiste {}"}}],"credit_style":"developed_by"}})",
        n, localized(random, 3), localized(random, 6), localized(random, 10), random() % 12, random() % 12,
        image(n, "poster-s", 300, 450), image(n, "poster-l", 600, 900), image(n, "banner-m", 960, 540),
        image(n, "banner-l", 1920, 1080), screenshots, n, 1 + random() % 8, localized(random, 4), n,
        release(random, n, "linux-x64", 0), release(random, n, "windows-x64", 1), n % 97, n % 97, n, n);
}

const std::string& catalogue() {
    // Built on the first call and kept until exit, so the three benchmarks read the same bytes;
    // the fixed seed repeats them from run to run of one build.
    static const std::string text = [] {
        std::mt19937_64 random(42);
        std::string body = R"({"schema":1,"generated_at":"2024-03-02T00:00:00Z","new_badge_days":14,)"
                           R"("launcher":{"latest_version":"1.5.0"},"categories":[)";
        for (int i = 0; i < 12; ++i)
            body += fmt::format(R"({}{{"id":{},"slug":"cat-{}","name":{},"position":{}}})", i ? "," : "", i, i,
                                localized(random, 1), i);
        body += R"(],"featured_game_id":"jeu-7","games":[)";
        for (int n = 0; n < 5000; ++n) body += (n ? "," : "") + game(random, n);
        return body + "]}";
    }();
    return text;
}

void report(benchmark::State& state) {
    // The total over all iterations, from which the library derives bytes per second; both factors
    // are widened first so the product is 64-bit.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(catalogue().size()));
    state.counters["MiB"] = static_cast<double>(catalogue().size()) / (1 << 20);
}

// The reader and the swap of the catalogue in use, the old one released.
void ParseAndApplyCatalog(benchmark::State& state) {
    // The generated image and download addresses spell this origin out again, so the two must
    // change together.
    engine::UrlCheck check = [](std::string_view url) { return engine::url_under_origin(kOrigin, url); };
    std::mutex mutex;
    // Lives across iterations, so from the second one on each swap also pays for freeing a full
    // catalogue.
    engine::EngineState engine_state;
    for (auto _ : state) {
        auto catalog = engine::parse_catalog(catalogue(), check, engine::kvasset_url);
        // Each game lists a release for two platforms, yet 5,000 are expected, not 10,000: one per
        // game. A reader that dropped entries would otherwise look fast.
        if (!catalog || catalog->game_ids.size() != 5000 || catalog->releases.size() != 5000) std::abort();
        // As the engine does: swapped under the lock, the old one freed after it.
        std::shared_ptr<const engine::Catalog> replaced;
        // Locals are destroyed in reverse order, so the lock, declared after `replaced`, is let go
        // before the old catalogue is freed. Swapping the two declarations would free it under the
        // lock.
        engine::LockedState locked(mutex, engine_state);
        replaced = std::exchange(locked->catalog, std::make_shared<const engine::Catalog>(std::move(*catalog)));
        // Counted from the installed catalogue, since the local one has just been moved from.
        locked->catalog_games = locked->catalog->game_ids.size();
    }
    report(state);
}

// nlohmann::json's DOM of the same bytes, released at once.
void NlohmannDomParse(benchmark::State& state) {
    for (auto _ : state) {
        auto value = nlohmann::json::parse(catalogue());
        benchmark::DoNotOptimize(value);
        // A missing "games" would be inserted here as null, whose size is 0, so that case aborts
        // too.
        if (value["games"].size() != 5000) std::abort();
    }
    report(state);
}

// The core's JSON reader alone on the same bytes: what the rules and the
// normalising add comes on top of it.
void JsonValueParse(benchmark::State& state) {
    for (auto _ : state) {
        auto value = json::parse_json_bytes(catalogue());
        if (!value) std::abort();
        benchmark::DoNotOptimize(value);
    }
    report(state);
}

}  // namespace

// Registration order is also the default run order.
BENCHMARK(JsonValueParse)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseAndApplyCatalog)->Unit(benchmark::kMillisecond);
BENCHMARK(NlohmannDomParse)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
