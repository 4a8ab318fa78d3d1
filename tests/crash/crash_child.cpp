// The program the crash-injection test kills: a real engine, started on the
// folders it is given, installs or updates the test game from the test
// service, or moves the library to another folder. It reports each install
// stage on its standard output the moment the engine enters it (or "move"
// as the move starts), so that the parent can aim its kill, and "done" at
// the end.
//
//   korvendil_crash_child <home> <origin> <ca-file> <keyring-file> <release-file> [move <folder>]
//
// The release file is a JSON object naming the release the catalogue offers:
// game_id, id, version, revision, size, unpacked_size, download_url,
// manifest, signature and key_id.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "engine/install/queue.hpp"
#include "engine/install/worker.hpp"
#include "engine/library/library_move.hpp"
#include "engine_start/start_engine.hpp"
#include "json/json.hpp"
#include "manifest/keyring.hpp"
#include "testing/engine/test_engine.hpp"

namespace {

namespace fs = std::filesystem;
using namespace korvendil;

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void say(std::string_view line) {
    std::string text(line);
    text += '\n';
    (void)!::write(STDOUT_FILENO, text.data(), text.size());
}

engine::CatalogRelease release_of(const json::JsonValue& value) {
    auto text = [&](std::string_view key) { return json::copy_json_str(value, key).value_or(""); };
    auto number = [&](std::string_view key) { return json::get_json_uint(value, key).value_or(0); };
    return engine::CatalogRelease{
        .game_id = text("game_id"),
        .id = text("id"),
        .version = text("version"),
        .revision = number("revision"),
        .size = number("size"),
        .unpacked_size = number("unpacked_size"),
        .download_url = text("download_url"),
        .manifest = text("manifest"),
        .signature = text("signature"),
        .key_id = text("key_id"),
    };
}

// Moves the library, games included, to `folder`.
int move_library(engine::Engine& engine, const char* folder) {
    say("move");
    auto moved = engine::set_library_dir(engine, folder, true, engine::LibraryDirEnvironment::of_process());
    if (!moved) std::fprintf(stderr, "move: %s\n", moved.error().message.c_str());
    say(moved ? "done" : "failed");
    return moved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool move = argc == 8 && std::string_view(argv[6]) == "move";
    if (argc != 6 && !move) {
        std::fprintf(stderr, "usage: %s <home> <origin> <ca-file> <keyring-file> <release-file> [move <folder>]\n",
                     argv[0]);
        return 2;
    }
    const fs::path home = argv[1];
    const std::string origin = argv[2];
    auto release_json = json::parse_json(read_all(argv[5]));
    if (!release_json) return 2;
    const auto release = release_of(*release_json);

    const engine::testing::TestEngine parts{
        .home = home,
        .origin = origin,
        .keyring = manifest::read_keyring(read_all(argv[4])),
        .client = engine::testing::service_client(origin, fs::path(argv[3]), std::chrono::milliseconds(2000))};
    if (!parts.client) return 2;

    engine_start::StartOptions options;
    options.environment = [](const char*) { return std::optional<std::string>(); };
    options.start_threads = false;  // the worker's turn runs on this thread
    auto engine = engine_start::start_engine(parts.config(), parts.client, {}, std::move(options));
    {
        auto state = engine->lock();
        engine::Catalog catalog;
        catalog.game_ids.push_back(release.game_id);
        catalog.releases.emplace(release.game_id, release);
        catalog.revoked.try_emplace(release.game_id);
        state->catalog = std::make_shared<const engine::Catalog>(std::move(catalog));
    }
    if (move) return move_library(*engine, argv[7]);

    std::atomic<bool> finished{false};
    std::thread monitor([&] {
        std::string last;
        while (!finished.load()) {
            std::string stage;
            {
                auto state = engine->lock();
                auto found = state->progress.find(release.game_id);
                if (found != state->progress.end()) stage = std::string(engine::install_stage_name(found->second.stage));
            }
            if (!stage.empty() && stage != last) say(stage);
            last = stage;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    auto queued = engine::request_install(*engine, release.game_id);
    const bool ran = queued && engine::run_next_task(*engine);
    finished = true;
    monitor.join();
    say(ran ? "done" : "idle");
    return ran ? 0 : 1;
}
