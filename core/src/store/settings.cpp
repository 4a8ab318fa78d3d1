/*
 * Maps the user settings to and from settings.json. The reader starts from the defaults of
 * `Settings` and refuses the document when the language or one of the two required switches is
 * unusable; the other members fall back without refusing it.
 */
#include "store/settings.hpp"

#include "fsutil/paths.hpp"
#include "store/state_file.hpp"

namespace korvendil::store {

namespace {

using json::JsonValue;

std::optional<Settings> settings_from_json(const JsonValue& document) {
    Settings s;
    auto language = json::get_json_str(document, "language");
    // An unknown language refuses the whole document instead of becoming "system", so the load
    // rule goes on to the ".bak" copy.
    if (!language || (*language != "system" && *language != "fr" && *language != "en")) return std::nullopt;
    s.language = std::string(*language);

    const auto auto_update = json::get_json_bool(document, "auto_update_games");
    if (!auto_update) return std::nullopt;
    s.auto_update_games = *auto_update;

    const auto minimize = json::get_json_bool(document, "minimize_on_launch");
    if (!minimize) return std::nullopt;
    s.minimize_on_launch = *minimize;

    // A text holding a NUL byte names no folder the system could open.
    if (auto dir = json::get_json_str(document, "library_dir")) s.library_dir = fsutil::path_from_json_text(*dir);

    // Not required, unlike the two switches above: a document without this member still loads,
    // with the statistics on.
    s.usage_stats = json::get_json_bool(document, "usage_stats").value_or(true);
    return s;
}

}  // namespace

Settings default_settings() { return Settings{}; }

LoadOutcome<Settings> read_settings_file(const std::filesystem::path& path) {
    return read_state_value<Settings>(path, settings_from_json);
}

// An unset folder is written as null, which the reader takes as none because it is not a string.
JsonValue settings_json(const Settings& s) {
    return json::make_json_object({
        {"language", json::make_json_string(s.language)},
        {"auto_update_games", json::json_bool(s.auto_update_games)},
        {"minimize_on_launch", json::json_bool(s.minimize_on_launch)},
        {"library_dir", s.library_dir ? json::make_json_string(fsutil::lossy_path_text(*s.library_dir)) : json::json_null()},
        {"usage_stats", json::json_bool(s.usage_stats)},
    });
}

}  // namespace korvendil::store
