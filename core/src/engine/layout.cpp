/*
 * Builds paths and recognises names by text alone: nothing here creates a folder or asks the disk
 * whether one exists, so callers create what they need. A root from library_root feeds the Games,
 * Downloads, staging and trash helpers, while journals and install records start from the config
 * folder.
 */
#include "engine/layout.hpp"

#include <algorithm>
#include <string>

#include "engine/engine.hpp"
#include "ids/validators.hpp"
#include "store/library.hpp"

namespace korvendil::engine {

namespace {

// Used both to build the name and to recognise it, so the two cannot drift apart.
constexpr std::string_view kMoveJournalSuffix = ".move.json";
constexpr std::string_view kMoveCopyMark = ".copie-";

std::filesystem::path json_file(const std::filesystem::path& folder, std::string_view game_id) {
    return folder / (std::string(game_id) + ".json");
}

// Empty text is refused, so a name ending right after ".copie-" does not pass for a copy.
bool is_lower_hex(std::string_view text) {
    return !text.empty() &&
           std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::filesystem::path library_root(const store::Settings& settings, const std::filesystem::path& data_dir) {
    // This name must equal kLibraryRootName, under which validate_library_dir creates and checks
    // the root; otherwise games would go to a folder that was never checked.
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

std::filesystem::path move_journal_path(const std::filesystem::path& config_dir, std::string_view game_id) {
    return journal_dir(config_dir) / (std::string(game_id) + std::string(kMoveJournalSuffix));
}

bool is_move_journal_name(std::string_view file_name) {
    // The strict size test refuses a bare ".move.json". Move journals also end in ".json", so a
    // scan by that ending alone would take "abc.move.json" for the install journal of "abc.move".
    return file_name.size() > kMoveJournalSuffix.size() && file_name.ends_with(kMoveJournalSuffix);
}

std::filesystem::path move_copy_path(const std::filesystem::path& target, std::string_view unique) {
    std::filesystem::path copy = target;
    // += extends the last component, where / would put the copy inside the target: Games/abc
    // becomes Games/abc.copie-1f.
    copy += std::string(kMoveCopyMark) + std::string(unique);
    return copy;
}

bool is_move_copy_name(std::string_view file_name) {
    // For "abc.copie-1f" the mark is at 3, so "abc" is checked as the id and the text from 10,
    // "1f", as hex.
    const auto mark = file_name.find(kMoveCopyMark);
    return mark != std::string_view::npos && ids::is_valid_id(file_name.substr(0, mark)) &&
           is_lower_hex(file_name.substr(mark + kMoveCopyMark.size()));
}

std::filesystem::path install_record_path(const std::filesystem::path& config_dir, std::string_view game_id) {
    return json_file(store::installs_dir(config_dir), game_id);
}

}  // namespace korvendil::engine
