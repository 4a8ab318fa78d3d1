// Where the games' files lie, for the install pipeline, the library move, the
// bundle and start-up alike. The library root is the chosen
// library folder joined with "KORVENDIL", or the data folder when none is
// chosen; under it, Downloads/ holds partial and finished release archives
// and Games/ one folder per installed game, with Games/.staging for unpacked
// releases waiting to be swapped in and Games/.trash for replaced versions.
// A library move across volumes copies a game beside its new folder first,
// as "<game_id>.copie-<hex>". The install records and the journals (of
// installs and of library moves) live in the config folder.
#pragma once

#include <filesystem>
#include <string_view>

#include "store/settings.hpp"

namespace korvendil::engine {

class Engine;

// library_dir/"KORVENDIL" when a library folder is set, else `data_dir`.
std::filesystem::path library_root(const store::Settings& settings, const std::filesystem::path& data_dir);

// The same from the engine's settings; takes the engine lock itself.
std::filesystem::path library_root_locked(Engine& engine);

// root/"Games", root/"Downloads", root/"Games"/".staging", root/"Games"/".trash".
std::filesystem::path games_dir(const std::filesystem::path& root);
std::filesystem::path downloads_dir(const std::filesystem::path& root);
std::filesystem::path staging_dir(const std::filesystem::path& root);
std::filesystem::path trash_dir(const std::filesystem::path& root);

// config_dir/"journal", and the game's journal file in it.
std::filesystem::path journal_dir(const std::filesystem::path& config_dir);
std::filesystem::path journal_path(const std::filesystem::path& config_dir, std::string_view game_id);

// config_dir/"journal"/"<game_id>.move.json": the journal of the game's
// library move, beside the install journals.
std::filesystem::path move_journal_path(const std::filesystem::path& config_dir, std::string_view game_id);

// True for a move journal's file name: "<name>.move.json" with a non-empty name.
bool is_move_journal_name(std::string_view file_name);

// `target` + ".copie-" + `unique`: where a move across volumes copies the
// game before renaming the copy in. Game ids hold no dot, so the copy is a
// folder beside the target.
std::filesystem::path move_copy_path(const std::filesystem::path& target, std::string_view unique);

// True for the name of such a copy: a valid game id, ".copie-" and lower-case hex.
bool is_move_copy_name(std::string_view file_name);

// config_dir/"installs"/"<game_id>.json": the game's install record.
std::filesystem::path install_record_path(const std::filesystem::path& config_dir, std::string_view game_id);

}  // namespace korvendil::engine
