// The user settings (settings.json in the config folder): reader, defaults
// and the JSON form that is written back and shown to the page.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "json/json.hpp"
#include "store/load_outcome.hpp"

namespace korvendil::store {

struct Settings {
    std::string language = "system";                    // "system", "fr" or "en"
    std::optional<std::filesystem::path> library_dir;   // none: the default library folder
    bool auto_update_games = true;
    bool minimize_on_launch = false;
    bool usage_stats = true;

    friend bool operator==(const Settings&, const Settings&) = default;
};

// "system", no library folder, automatic updates on, no minimising, usage statistics on.
Settings default_settings();

// Loaded when "language" is "system", "fr" or "en" and both switches
// "auto_update_games" and "minimize_on_launch" are booleans; else Unreadable.
// "library_dir" counts only as a string; "usage_stats" is off only when false.
LoadOutcome<Settings> read_settings_file(const std::filesystem::path& path);

// {language, auto_update_games, minimize_on_launch, library_dir (text or
// null), usage_stats}, in that order; reads back to the same settings.
json::JsonValue settings_json(const Settings& settings);

}  // namespace korvendil::store
