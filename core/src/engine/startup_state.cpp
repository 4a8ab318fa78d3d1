/*
 * Creates the launcher's folders and fills EngineState from the state files. Each load passes a
 * path, a reader and a default value to store::load_state_file and assigns the result to one
 * field. The settings are read before the library root is worked out, because the root depends on
 * them. purge_store_package_games works on a library already in memory, so it has to run after the
 * library is loaded.
 */
#include "engine/startup_state.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "engine/layout.hpp"
#include "fsutil/atomic_write.hpp"
#include "fsutil/paths.hpp"
#include "log/log.hpp"
#include "store/community_state.hpp"
#include "store/load_rule.hpp"
#include "store/news_state.hpp"
#include "store/presence_state.hpp"
#include "store/settings.hpp"

namespace korvendil::engine {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "korvendil_core::engine";

// Folds only A to Z, independent of the locale; other bytes must match exactly.
bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// stat follows links, so a dangling link fails. So does a folder behind a parent that denies
// access: false does not prove that the folder is gone.
bool can_be_examined(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

void create_engine_folders(const EngineConfig& config) {
    for (const fs::path& folder : {config.config_dir, config.cache_dir, config.cache_dir / "images", config.logs_dir,
                                   store::installs_dir(config.config_dir), journal_dir(config.config_dir)}) {
        (void)fsutil::create_private_folders(folder);
    }
}

void load_settings_and_library(const EngineConfig& config, const clock::Clock& clock, EngineState& state) {
    state.settings = store::load_state_file(config.config_dir / "settings.json", store::read_settings_file,
                                            store::default_settings(), clock);
    state.library = store::load_state_file(config.config_dir / store::kLibraryFileName, store::read_library_file,
                                           store::LibraryFile{}, clock);
    const fs::path root = library_root(state.settings, config.data_dir);
    // Paths are compared with is_same_path, so a root the loaded library already lists is not
    // added a second time.
    if (std::ranges::none_of(state.library.roots, [&](const fs::path& known) { return fsutil::is_same_path(known, root); })) {
        state.library.roots.push_back(root);
    }
}

bool lies_in_store_package(const fs::path& install_dir) {
    // Whole components are compared: "/mnt/c/WindowsApps/Game" matches, "/mnt/c/WindowsApps2/Game"
    // does not.
    for (const auto& component : install_dir.relative_path()) {
        const std::string name = component.string();
        if (name == "." || name == ".." || name.empty()) continue;
        if (equals_ascii_case_insensitive(name, "WindowsApps")) return true;
    }
    return false;
}

std::size_t purge_store_package_games(const fs::path& config_dir, store::LibraryFile& library) {
    const std::size_t removed = std::erase_if(library.games, [](const auto& entry) {
        const auto& folder = entry.second.install_dir;
        // Both conditions are needed. A missing folder elsewhere, for instance on an unmounted
        // drive, keeps its entry, and so does a package folder that can still be examined.
        return !can_be_examined(folder) && lies_in_store_package(folder);
    });
    if (removed > 0) {
        // The games are already gone from memory here; if the write fails, the file on disk keeps
        // its earlier content.
        log::info(kLogTarget, "{} jeu(x) d'un ancien paquet Microsoft Store retiré(s) de la bibliothèque", removed);
        (void)store::write_library_file(config_dir, library);
    }
    return removed;
}

void load_tasks(const EngineConfig& config, const clock::Clock& clock, EngineState& state) {
    // read_tasks_file skips single unreadable elements, so the empty default does not replace a
    // list with one bad task.
    state.tasks = store::load_state_file(config.config_dir / kTasksFileName, read_tasks_file,
                                         std::vector<TaskRecord>{}, clock);
}

void load_online_state(const EngineConfig& config, const clock::Clock& clock, EngineState& state) {
    state.news_read = store::load_state_file(config.config_dir / "news.json", store::read_news_state_file,
                                             store::default_news_read_state(), clock);
    state.community = store::load_state_file(config.config_dir / "community.json", store::read_community_state_file,
                                             store::default_community_state(), clock);
    // The presence view is set outright and not read back; only the key comes from disk.
    state.presence = unavailable_presence();
    state.presence_key = store::load_state_file(config.config_dir / "presence.json", store::read_presence_file,
                                                std::optional<store::InstallationKey>{}, clock);
}

}  // namespace korvendil::engine
