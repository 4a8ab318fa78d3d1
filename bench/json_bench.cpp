// Reading and writing throughput of JsonValue on a generated catalogue, beside
// nlohmann::json and simdjson's DOM parser on the same bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <random>
#include <simdjson.h>
#include <string>

#include "json/json.hpp"

namespace {

using namespace korvendil::json;

// Builds a pseudo-random game catalogue as JSON text, once per size, then times reading, copying
// and writing it with JsonValue and the two other libraries. The benchmarks fetch the same text
// through document() before their timed loop, so generation stays out of the figures. The readers
// that return an owning value share parse_benchmark, which takes the parse function and decides
// whether the release is timed. Throughput is counted in bytes of that source text, for writers
// too, which makes the rows comparable.
const char* const kWords[] = {"ombre", "forêt", "étoile", "cœur", "rivière", "château", "dragon", "pixel",
                              "noyau", "légende", "Île", "voyage", "nuit", "\"quête\"", "ruine", "âme"};
const char* const kTags[] = {"rpg", "plateforme", "puzzle", "stratégie", "roguelike", "coop", "indé", "rétro"};

// Joins count words with a space or, about one time in nine, a newline. The newlines, like the
// quotes inside one of the words, must be escaped in JSON, so the strings exercise the escaping
// paths as well as plain and multi-byte text.
std::string words(std::mt19937_64& random, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += (random() % 9 == 0) ? "\n" : " ";
        text += kWords[random() % std::size(kWords)];
    }
    return text;
}

std::string hex_digest(std::mt19937_64& random) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    // The modulus is 16, not the array's size, which is 17 with the terminating NUL.
    for (int i = 0; i < 64; ++i) text.push_back(kHex[random() % 16]);
    return text;
}

// The shared generator is drawn from in a fixed order, since braced lists are evaluated left to
// right. Adding, removing or moving a draw changes the values that follow it, in this game and in
// later ones, so figures from before and after are no longer on the same document.
JsonValue game(std::mt19937_64& random, int n) {
    JsonValue::Array tags;
    // The count is drawn once, in the loop's initialiser: 2 to 5 tags, possibly with repeats.
    for (int i = 0, count = 2 + static_cast<int>(random() % 4); i < count; ++i) {
        tags.push_back(make_json_string(kTags[random() % std::size(kTags)]));
    }
    JsonValue::Array releases;
    for (int i = 0, count = 1 + static_cast<int>(random() % 3); i < count; ++i) {
        // Release ids stay distinct because i is at most 2 and n advances the number by 7: game 1
        // gives 100007 to 100009 at most, game 2 starts at 100014.
        releases.push_back(make_json_object({
            {"id", make_json_string("01HZX" + std::to_string(100000 + n * 7 + i) + "QWERTYABCDEFG")},
            {"version", make_json_string("1." + std::to_string(i) + "." + std::to_string(random() % 20))},
            {"platform", make_json_string("linux")},
            {"size", json_uint(1000000 + random() % 4000000000ULL)},
            {"sha256", make_json_string(hex_digest(random))},
            {"published_at", json_uint(1700000000 + random() % 100000000)},
            {"notes", make_json_string(words(random, 12))},
        }));
    }
    // Price runs from 0 to 29.99 and rating from 0.05 to 4.95, so floats with fractions are
    // covered. The discount is null about two times in three; otherwise the draw is cast to signed
    // before negation, as negating the unsigned value would wrap.
    return make_json_object({
        {"id", make_json_string("jeu-" + std::to_string(n))},
        {"title", make_json_string(words(random, 3))},
        {"creator", make_json_object({{"id", make_json_string("studio-" + std::to_string(n % 97))},
                                      {"name", make_json_string(words(random, 2))}})},
        {"description", make_json_string(words(random, 40))},
        {"price", json_float(static_cast<double>(random() % 3000) / 100.0)},
        {"rating", json_float(static_cast<double>(random() % 50) / 10.0 + 0.05)},
        {"players", json_uint(1 + random() % 8)},
        {"early_access", json_bool(random() % 2 == 0)},
        {"discount", random() % 3 == 0 ? json_int(-static_cast<std::int64_t>(random() % 80)) : json_null()},
        {"tags", json_array(std::move(tags))},
        {"images", json_array({make_json_string(hex_digest(random)), make_json_string(hex_digest(random))})},
        {"releases", json_array(std::move(releases))},
    });
}

// A compact catalogue document of at least `bytes` bytes.
std::string catalogue_text(std::size_t bytes) {
    // The fixed seed and plain modulo draws give the same document on every run; standard
    // distributions could differ between libraries.
    std::mt19937_64 random(42);
    std::string text = "{\"schema\":1,\"generated_at\":1766361600,\"games\":[";
    // The size is tested before a game is added, so the text passes the target by less than one
    // game plus the closing brackets. This relies on serialize_json appending to text.
    for (int n = 0; text.size() < bytes; ++n) {
        if (n > 0) text.push_back(',');
        serialize_json(game(random, n), text, false, 0);
    }
    text += "]}";
    return text;
}

// The first call builds both texts, whichever size is asked for. Anything other than 1 returns the
// 16 MiB text, so a new benchmark argument needs its own branch here.
const std::string& document(std::int64_t mib) {
    static const std::string small = catalogue_text(1u << 20);
    static const std::string large = catalogue_text(16u << 20);
    return mib == 1 ? small : large;
}

void report(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

// Reading; unless `time_release`, each value is released outside the timing, so the
// figure is the reader's (allocations included), not the release's.
template <typename Parse>
void parse_benchmark(benchmark::State& state, Parse parse, bool time_release) {
    const std::string& text = document(state.range(0));
    for (auto _ : state) {
        auto value = parse(text);
        benchmark::DoNotOptimize(value);
        // The inner block destroys the value while the clock is stopped; left to the end of the
        // loop body, the release would fall after ResumeTiming and be counted.
        if (!time_release) state.PauseTiming();
        { auto released = std::move(value); }
        if (!time_release) state.ResumeTiming();
    }
    report(state, text.size());
}

auto parse_ours = [](const std::string& text) {
    auto value = parse_json(text);
    if (!value) std::abort();
    // The explicit move is needed because *value is a part of the local, not the local itself, and
    // would not be moved implicitly on return.
    return std::move(*value);
};
auto parse_ours_bytes = [](const std::string& text) {
    auto value = parse_json_bytes(text);
    if (!value) std::abort();
    return std::move(*value);
};
// No check is needed here: nlohmann's parse throws on malformed input.
auto parse_nlohmann = [](const std::string& text) { return nlohmann::json::parse(text); };

void ParseJsonValue(benchmark::State& state) { parse_benchmark(state, parse_ours, false); }
void ParseJsonValueBytes(benchmark::State& state) { parse_benchmark(state, parse_ours_bytes, false); }
void ParseNlohmann(benchmark::State& state) { parse_benchmark(state, parse_nlohmann, false); }
// Set against ParseJsonValue, this row shows what releasing the value adds.
void ParseAndReleaseJsonValue(benchmark::State& state) { parse_benchmark(state, parse_ours, true); }
void ParseAndReleaseNlohmann(benchmark::State& state) { parse_benchmark(state, parse_nlohmann, true); }

// The cost of building the same value with no reading at all (a deep copy,
// released untimed): the floor that the value's representation sets under any
// reader of JsonValue.
void CopyJsonValue(benchmark::State& state) {
    const std::string& text = document(state.range(0));
    const JsonValue value = *parse_json(text);
    for (auto _ : state) {
        JsonValue copy = clone_json_value(value);
        benchmark::DoNotOptimize(copy);
        state.PauseTiming();
        { JsonValue released = std::move(copy); }
        state.ResumeTiming();
    }
    // No text is read in the loop; the source size is reported so that the copy can be set beside
    // the parse rows.
    report(state, text.size());
}

void ParseSimdjsonDom(benchmark::State& state) {
    const std::string& text = document(state.range(0));
    // simdjson reads past the end of its input and needs padding there. The padded copy is made
    // once, untimed.
    const simdjson::padded_string padded(text);
    // The parser is reused, so its buffers are kept between iterations. The root points into them,
    // which leaves no separate value to release.
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(padded).get(root) != simdjson::SUCCESS) state.SkipWithError("simdjson refused");
        benchmark::DoNotOptimize(root);
    }
    report(state, text.size());
}

void SerializeJsonValue(benchmark::State& state) {
    const std::string& text = document(state.range(0));
    const JsonValue value = *parse_json(text);
    for (auto _ : state) {
        std::string out = to_json_text(value);
        benchmark::DoNotOptimize(out);
    }
    report(state, text.size());
}

void SerializeJsonValuePretty(benchmark::State& state) {
    const std::string& text = document(state.range(0));
    const JsonValue value = *parse_json(text);
    for (auto _ : state) {
        // A fresh string per iteration keeps the output from piling up and charges its allocation
        // to the writer.
        std::string out;
        serialize_json(value, out, true, 0);
        benchmark::DoNotOptimize(out);
    }
    report(state, text.size());
}

void SerializeNlohmann(benchmark::State& state) {
    const std::string& text = document(state.range(0));
    const nlohmann::json value = nlohmann::json::parse(text);
    for (auto _ : state) {
        std::string out = value.dump();
        benchmark::DoNotOptimize(out);
    }
    report(state, text.size());
}

void SerializeSimdjsonDom(benchmark::State& state) {
    const std::string& text = document(state.range(0));
    simdjson::dom::parser parser;
    // The root refers to memory held by the parser, which must therefore outlive the loop.
    const simdjson::dom::element root = parser.parse(text);
    for (auto _ : state) {
        std::string out = simdjson::minify(root);
        benchmark::DoNotOptimize(out);
    }
    report(state, text.size());
}

}  // namespace

// The arguments are sizes in MiB, handed to document().
BENCHMARK(ParseJsonValue)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseJsonValueBytes)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseNlohmann)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseAndReleaseJsonValue)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseAndReleaseNlohmann)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(CopyJsonValue)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseSimdjsonDom)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(SerializeJsonValue)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(SerializeJsonValuePretty)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(SerializeNlohmann)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(SerializeSimdjsonDom)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
