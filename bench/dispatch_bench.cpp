// The command layer's cost:
//   - `bootstrap` through the dispatch with a 5,000-game catalogue, in process
//     (target: under 50 ms);
//   - under a display, round trips through the real bridge (page to reply) of
//     the shell's bare command, a small inline command and a small pool
//     command in the launcher's window (target: each at most 10% over bare).
//     Needs: xvfb-run -a dbus-run-session build/bench/dispatch_bench
// KV_BENCH_RUNS sets the window runs (3 by default); medians are compared.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "commands/dispatch.hpp"
#include "engine/catalog/catalog_apply.hpp"
#include "engine/engine.hpp"
#include "service/catalog_document.hpp"
#include "testing/engine/engine_fixture.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace korvendil;

// Measures the command layer in two settings: in process, through a Launcher that wires an engine
// without a network client to the dispatch, and in a real window, through a separate program whose
// result line is parsed. In process, call() turns the asynchronous reply into a blocking wait, so
// one iteration is one full command. main() runs the in-process benchmarks first, then the window
// runs. The context points at sibling members, so a Launcher must stay where it was built, and the
// handler, declared last, is destroyed first.
struct Launcher {
    test::TempDir home;
    main::ManagedState state;
    commands::CommandRuntime runtime{0, 16};
    commands::CommandContext context;
    main::platform::CommandHandler handler;

    explicit Launcher(std::size_t games) {
            auto app = std::make_shared<main::AppState>();
        app->engine = engine::make_engine(engine::testing::test_config(home.path()), {}, engine::EngineServices{.client = nullptr});
        std::vector<test_service::CatalogGame> listed;
        for (std::size_t i = 0; i < games; ++i)
            listed.push_back({"jeu-" + std::to_string(i), "Jeu " + std::to_string(i), std::nullopt, {}, ""});
        // A refused catalogue aborts, so that bootstrap is not timed over an empty one. With zero
        // games an empty document still goes through the same path.
        if (!engine::apply_catalog(*app->engine, test_service::catalog_document("https://service.test", listed), "\"b\"",
                                   "server"))
            std::abort();
        state.manage(app);
        state.manage(std::make_shared<main::UpdaterHandle>("1.4.0", true));
        // Both pointers are set before the handler is made from the context.
        context.state = &state;
        context.runtime = &runtime;
        handler = commands::make_command_handler(context);
    }

    // One call, waited for.
    bool call(const std::string& name) {
        std::promise<bool> answered;
        auto future = answered.get_future();
        // The callback only keeps whether the command succeeded and drops the reply's value. It
        // refers to the local promise, which works whether the reply comes inside the handler call
        // or later from another thread. A second reply would throw, and a command that never
        // replied would block get() for good.
        main::platform::ReplyChannel reply([&answered](bool ok, json::JsonValue) { answered.set_value(ok); });
        handler(name, json::make_json_object({}), reply);
        return future.get();
    }
};

void BM_Bootstrap5000Games(benchmark::State& state) {
    // Static because the library may enter this function several times while it settles the
    // iteration count; the catalogue is then built once, and before the timed loop.
    static Launcher launcher(5000);
    for (auto _ : state) {
        if (!launcher.call("bootstrap")) state.SkipWithError("bootstrap refused");
    }
}
// At the 50 ms target, two seconds still give about 40 iterations.
BENCHMARK(BM_Bootstrap5000Games)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same small commands in process, without the bridge: what the layer's
// own hops and conversions cost.
void BM_InlineCommand(benchmark::State& state) {
    // No games, so the time is that of the command path and not of catalogue data.
    static Launcher launcher(0);
    for (auto _ : state) benchmark::DoNotOptimize(launcher.call("get_settings"));
}
BENCHMARK(BM_InlineCommand)->Unit(benchmark::kMicrosecond);

void BM_PoolCommand(benchmark::State& state) {
    static Launcher launcher(0);
    for (auto _ : state) benchmark::DoNotOptimize(launcher.call("get_diagnostics"));
}
BENCHMARK(BM_PoolCommand)->Unit(benchmark::kMicrosecond);

struct WindowRun {
    double bare = 0, inline_ms = 0, pool = 0;
};

std::optional<WindowRun> run_window_once() {
    // The shell starts even when the program cannot, so a missing program shows up as output
    // without a result line, not as a null stream.
    FILE* program = popen(KV_DISPATCH_BENCH_APP " 2>/dev/null", "r");
    if (program == nullptr) return std::nullopt;
    char line[256];
    std::optional<WindowRun> run;
    while (std::fgets(line, sizeof line, program) != nullptr) {
        WindowRun r;
        // Other output is skipped; only a line with all three numbers counts.
        if (std::sscanf(line, "dispatch bare=%lf inline=%lf pool=%lf", &r.bare, &r.inline_ms, &r.pool) == 3) {
            run = r;
            break;
        }
    }
    // Reached with or without a result, and waits for the program to end, so window runs do not
    // overlap.
    pclose(program);
    return run;
}

// Takes a copy because it sorts. An even count gives the upper of the two middle values: 1, 2, 3,
// 4 gives 3.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void window_round_trips() {
    if (std::getenv("DISPLAY") == nullptr || std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        std::printf("window round trips skipped: run under xvfb-run -a dbus-run-session\n");
        return;
    }
    // Zero, a negative number or text that is not a number gives one run.
    int runs = std::getenv("KV_BENCH_RUNS") ? std::max(1, std::atoi(std::getenv("KV_BENCH_RUNS"))) : 3;
    std::vector<double> bare, inline_ms, pool;
    for (int i = 0; i < runs; ++i) {
        auto run = run_window_once();
        if (!run) {
            std::printf("window run %d gave no result\n", i + 1);
            continue;
        }
        bare.push_back(run->bare);
        inline_ms.push_back(run->inline_ms);
        pool.push_back(run->pool);
    }
    // The three lists grow together, so testing one is enough; going on without runs would divide
    // by a zero median.
    if (bare.empty()) return;
    double b = median(bare), in = median(inline_ms), p = median(pool);
    std::printf("round trip (median ms): bare %.4f, inline get_settings %.4f (x%.3f), pool get_diagnostics %.4f (x%.3f)\n",
                b, in, in / b, p, p / b);
    // With bare at 2.00 ms, 2.15 is x1.075 and met, 2.25 is x1.125 and missed. The verdict is only
    // printed and does not change the exit code.
    std::printf("target x1.10: inline %s, pool %s\n", in / b <= 1.10 ? "met" : "MISSED", p / b <= 1.10 ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Runs whatever benchmark filter was given, since the library does not know of it.
    window_round_trips();
    return 0;
}
