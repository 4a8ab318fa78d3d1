#include "engine/layout.hpp"

#include <string>

#include "engine/engine.hpp"
#include "store/library.hpp"

namespace korvendil::engine {

namespace {

std::filesystem::path json_file(const std::filesystem::path& folder, std::string_view game_id) {
    return folder / (std::string(game_id) + ".json");
}

}  // namespace

std::filesystem::path library_root(const store::Settings& settings, const std::filesystem::path& data_dir) {
    return settings.library_dir ? *settings.library_dir / "KORVENDIL" : data_dir;
}

std::filesystem::path library_root_locked(Engine& engine) {
    auto state = engine.lock();
    return library_root(state->settings, engine.config.data_dir);
}

std::filesystem::path games_dir(const std::filesystem::path& root) { return root / "Games"; }
std::filesystem::path downloads_dir(const std::filesystem::path& root) { return root / "Downloads"; }
std::filesystem::path staging_dir(const std::filesystem::path& root) { return games_dir(root) / ".staging"; }
std::filesystem::path trash_dir(const std::filesystem::path& root) { return games_dir(root) / ".trash"; }

std::filesystem::path journal_dir(const std::filesystem::path& config_dir) { return config_dir / "journal"; }

std::filesystem::path journal_path(const std::filesystem::path& config_dir, std::string_view game_id) {
    return json_file(journal_dir(config_dir), game_id);
}

std::filesystem::path install_record_path(const std::filesystem::path& config_dir, std::string_view game_id) {
    return json_file(store::installs_dir(config_dir), game_id);
}

}  // namespace korvendil::engine
