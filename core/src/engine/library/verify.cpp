#include "engine/library/verify.hpp"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/engine.hpp"
#include "engine/game_view.hpp"
#include "engine/layout.hpp"
#include "engine/library/library_move.hpp"
#include "fsutil/fd.hpp"
#include "fsutil/sha256.hpp"
#include "manifest/manifest.hpp"
#include "net/event_sink.hpp"
#include "platform/linux/game_executable.hpp"
#include "platform/linux/platforms.hpp"

namespace korvendil::engine {

namespace {

namespace fs = std::filesystem;

// The entry's path under the game folder, one '/'-separated piece at a time.
fs::path entry_path(const fs::path& install_dir, std::string_view relative) {
    fs::path path = install_dir;
    for (;;) {
        const auto slash = relative.find('/');
        path /= std::string(relative.substr(0, slash));
        if (slash == std::string_view::npos) return path;
        relative.remove_prefix(slash + 1);
    }
}

// The digest of an open regular file, read through `buffer`; none on a read error.
std::optional<std::string> digest_of(int fd, std::vector<char>& buffer) {
    fsutil::Sha256 digest;
    for (;;) {
        auto got = fsutil::read_full(fd, buffer.data(), buffer.size());
        if (!got) return std::nullopt;
        digest.update({reinterpret_cast<const std::uint8_t*>(buffer.data()), *got});
        if (*got < buffer.size()) break;
    }
    auto result = digest.finish();
    if (!result) return std::nullopt;
    return fsutil::hex_digest(*result);
}

bool file_matches(const fs::path& path, const InstalledFileEntry& entry, std::vector<char>& buffer) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (static_cast<std::uint64_t>(st.st_size) != entry.size) return false;
    // Non-blocking, so that a FIFO swapped in since the stat cannot hold the check.
    auto fd = fsutil::open_fd(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (!fd) return false;
    if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const auto digest = digest_of(fd->get(), buffer);
    return digest && *digest == entry.sha256;
}

// The quick check: the stored manifest reads, is for this platform, and its
// executable passes the program checks inside the game folder.
bool install_looks_sound(const store::InstalledGame& game) {
    const auto manifest = manifest::parse_manifest(game.manifest);
    if (!manifest) return false;
    if (!platform::linux_::check_package_platform(*manifest)) return false;
    return platform::linux_::validate_game_executable(game.install_dir, manifest->platform, manifest->executable)
        .has_value();
}

}  // namespace

bool installed_files_intact(const fs::path& install_dir, std::span<const InstalledFileEntry> files) {
    std::uint64_t total = 0;
    for (const auto& entry : files) total += entry.size;
    std::size_t workers = 1;
    if (files.size() > 1 && total >= kParallelVerifyFrom) {
        workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxVerifyWorkers);
        workers = std::min(workers, files.size());
    }
    // Largest first, so that the longest digests do not start last; the
    // first damaged file seen stops every worker.
    std::vector<std::size_t> order(files.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (workers > 1) {
        std::stable_sort(order.begin(), order.end(),
                         [files](std::size_t a, std::size_t b) { return files[a].size > files[b].size; });
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> damaged{false};
    const auto work = [&] {
        std::vector<char> buffer(kVerifyChunkSize);
        for (;;) {
            const std::size_t taken = next.fetch_add(1, std::memory_order_relaxed);
            if (taken >= order.size() || damaged.load(std::memory_order_relaxed)) return;
            const InstalledFileEntry& entry = files[order[taken]];
            if (!file_matches(entry_path(install_dir, entry.path), entry, buffer)) damaged = true;
        }
    };
    // A helper's exception (out of memory) is raised again here, as it would
    // be with no helper: a file it did not finish is never taken as intact.
    std::mutex failure_mutex;
    std::exception_ptr failure;
    {
        std::vector<std::jthread> helpers;
        for (std::size_t i = 1; i < workers; ++i) {
            try {
                helpers.emplace_back([&] {
                    try {
                        work();
                    } catch (...) {
                        damaged = true;
                        const std::lock_guard lock(failure_mutex);
                        failure = std::current_exception();
                    }
                });
            } catch (const std::system_error&) {
                break;  // fewer workers; this thread is always one
            }
        }
        work();
    }
    if (failure) std::rethrow_exception(failure);
    return !damaged.load();
}

Result<json::JsonValue> verify_game(Engine& engine, std::string_view game_id) {
    TRY(check_game_id(game_id));
    const std::string id(game_id);
    std::optional<store::InstalledGame> game;
    {
        auto state = engine.lock();
        auto found = state->library.games.find(id);
        if (found != state->library.games.end()) game = found->second;
    }
    if (!game) return fail(ErrorKind::not_installed, "jeu non installé");

    const auto files = read_install_record_files(install_record_path(engine.config.config_dir, id));
    const bool intact = files && installed_files_intact(game->install_dir, *files);

    json::JsonValue view;
    {
        auto state = engine.lock();
        if (intact)
            state->broken.erase(id);
        else
            state->broken.insert(id);
        view = build_game_view(*state, id);
    }
    engine.emit(net::kEventGameChanged, view);
    return view;
}

void refresh_broken_games(Engine& engine) {
    std::vector<store::InstalledGame> games;
    {
        auto state = engine.lock();
        games = installed_games_snapshot(*state);
    }
    std::set<std::string> broken;
    for (const auto& game : games)
        if (!install_looks_sound(game)) broken.insert(game.game_id);
    auto state = engine.lock();
    state->broken = std::move(broken);
}

}  // namespace korvendil::engine
