// Every reader of a local state file, on the same bytes: none may crash, leak
// or hang, whatever a damaged or hostile file holds.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "store/community_state.hpp"
#include "store/library.hpp"
#include "store/news_state.hpp"
#include "store/presence_state.hpp"
#include "store/reviews_cache.hpp"
#include "store/settings.hpp"
#include "telemetry/counters.hpp"
#include "telemetry/queue.hpp"

namespace {

const std::filesystem::path& work_dir() {
    static const std::filesystem::path dir = [] {
        std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
        auto d = base / ("kv-state-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvendil;
    const auto& dir = work_dir();
    auto file = dir / "telemetry-queue.json";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    (void)store::read_settings_file(file);
    (void)store::read_library_file(file);
    (void)store::read_news_state_file(file);
    (void)store::read_community_state_file(file);
    (void)store::read_presence_file(file);
    (void)store::read_reviews_cache_file(file);
    (void)telemetry::read_telemetry_state_file(file);
    // Last: an unparsable queue is deleted by its loader.
    (void)telemetry::load_event_queue(dir, true);
    return 0;
}
