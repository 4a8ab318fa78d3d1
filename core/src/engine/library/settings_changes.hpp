// How the page changes the user settings and what each change sets off: a
// patch of four keys (the library folder changes only through
// `set_library_dir`), the settings view every settings reply carries, and the
// system language the page falls back on.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "errors/result.hpp"
#include "json/json.hpp"
#include "store/settings.hpp"

namespace korvendil::engine {

class Engine;

// settings.json in `config_dir`, pretty with its ".bak" copy.
Result<void> save_settings(const std::filesystem::path& config_dir, const store::Settings& settings);

// The object of settings.json whose "library_dir" is the effective library
// root (never null), followed by "default_library_dir". Never fails.
json::JsonValue settings_view_json(const store::Settings& settings, const std::filesystem::path& default_folder);

// The view of the engine's settings, with the data folder as default; takes
// the engine lock itself.
json::JsonValue settings_view(Engine& engine);

// The settings after the patch, keys applied in the order "language",
// "auto_update_games", "minimize_on_launch", "usage_stats": unknown "langue
// invalide" unless "language" is "fr", "en" or "system"; unknown "valeur
// invalide" unless a switch is a boolean (null counts as a value). Other keys,
// and a patch that is not an object, change nothing.
Result<store::Settings> apply_settings_patch(store::Settings settings, const json::JsonValue& patch);

// Queues the pending automatic updates at once; called without the engine
// lock when automatic updates were switched on.
using QueueAutoUpdates = std::function<void(Engine&)>;

// Applies the patch, writes settings.json, switches usage statistics on or
// off under the statistics lock (off also empties their queue and deletes
// telemetry-queue.json), stores the settings and returns their view. A
// change of usage_stats wakes the presence thread; switching automatic
// updates on calls `queue_auto_updates` (when given). A refused patch or a
// failed write changes nothing.
Result<json::JsonValue> update_settings(Engine& engine, const json::JsonValue& patch,
                                        const QueueAutoUpdates& queue_auto_updates);

// Reads one environment variable; none when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The system language from LC_ALL, LC_MESSAGES and LANG in that order: the
// first value that is UTF-8 and, cut before its first '.' or '@' with '_'
// turned into '-', is neither empty nor "C" nor "POSIX" ("fr_FR.UTF-8" gives
// "fr-FR"). The empty text when none gives one.
std::string detect_system_locale(const EnvironmentLookup& environment);

// The same over the process environment.
std::string detect_system_locale();

}  // namespace korvendil::engine
