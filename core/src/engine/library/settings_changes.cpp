/*
 * Turns a JSON patch into new user settings, saves them and triggers what the change calls for.
 * `update_settings` patches a copy under the engine lock, writes settings.json, brings statistics
 * into line and only then replaces the settings in memory, so a refused patch or failed write
 * leaves memory as it was. Waking presence and queueing updates wait until the lock is released.
 * The locale detection at the end shares no state with the rest.
 */
#include "engine/library/settings_changes.hpp"

#include <array>
#include <cstdlib>
#include <string_view>

#include "engine/engine.hpp"
#include "engine/layout.hpp"
#include "fsutil/atomic_write.hpp"
#include "fsutil/paths.hpp"
#include "telemetry/context.hpp"
#include "telemetry/session_ops.hpp"
#include "text/utf8.hpp"

namespace korvendil::engine {

namespace {

// An absent key succeeds with `field` untouched. A key that is present must hold a boolean: 1 or
// "true" in quotes is an error, and `field` is not written.
Result<void> apply_switch(bool& field, const json::JsonValue& patch, std::string_view key) {
    const json::JsonValue* value = json::get_json_field(patch, key);
    if (value == nullptr) return {};
    const bool* flag = value->as_bool();
    if (flag == nullptr) return fail(ErrorKind::unknown, "valeur invalide");
    field = *flag;
    return {};
}

Result<void> apply_language(std::string& field, const json::JsonValue& patch) {
    const json::JsonValue* value = json::get_json_field(patch, "language");
    if (value == nullptr) return {};
    const std::string* text = value->as_string();
    // The null test comes first because the comparisons dereference `text`.
    if (text == nullptr || (*text != "fr" && *text != "en" && *text != "system"))
        return fail(ErrorKind::unknown, "langue invalide");
    field = *text;
    return {};
}

// Under the engine lock, then the statistics lock: statistics follow the
// setting. Switched off, their pending queue goes, memory and file alike.
void switch_statistics(Engine& engine, const LockedState& state, bool enabled) {
    if (!engine.telemetry) return;
    // Only noted under the statistics lock: the queue's deletion is finished after that lock is
    // released, while the caller still holds the engine lock.
    bool delete_queue = false;
    {
        LockedStatistics statistics(state, *engine.telemetry);
        // Skipped when the state already matches, so a patch of other keys does not switch
        // statistics again.
        if (statistics->enabled != enabled) delete_queue = telemetry::set_statistics_enabled(*statistics, enabled);
    }
    if (delete_queue) telemetry::finish_disabling_statistics(*engine.telemetry);
}

// A variable set to nothing gives an empty text, not none; the value is copied out of the
// environment.
std::optional<std::string> process_environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace

Result<void> save_settings(const std::filesystem::path& config_dir, const store::Settings& settings) {
    return fsutil::write_json_atomic(config_dir / "settings.json", store::settings_json(settings));
}

json::JsonValue settings_view_json(const store::Settings& settings, const std::filesystem::path& default_folder) {
    json::JsonValue view = store::settings_json(settings);
    auto* members = view.as_object();
    // Replaced in place, so the stored value never reaches the view and the key order stays that
    // of settings.json.
    for (auto& member : *members)
        if (member.key == "library_dir")
            member.value = json::make_json_string(fsutil::lossy_path_text(library_root(settings, default_folder)));
    members->push_back({"default_library_dir", json::make_json_string(fsutil::lossy_path_text(default_folder))});
    return view;
}

json::JsonValue settings_view(Engine& engine) {
    auto state = engine.lock();
    return settings_view_json(state->settings, engine.config.data_dir);
}

// `settings` is a copy, so a patch is all or nothing: with "language" "en" and "usage_stats" 1,
// the language is set here first, then the switch fails and the caller receives only the error.
Result<store::Settings> apply_settings_patch(store::Settings settings, const json::JsonValue& patch) {
    if (!patch.as_object()) return settings;
    TRY(apply_language(settings.language, patch));
    TRY(apply_switch(settings.auto_update_games, patch, "auto_update_games"));
    TRY(apply_switch(settings.minimize_on_launch, patch, "minimize_on_launch"));
    TRY(apply_switch(settings.usage_stats, patch, "usage_stats"));
    return settings;
}

Result<json::JsonValue> update_settings(Engine& engine, const json::JsonValue& patch,
                                        const QueueAutoUpdates& queue_auto_updates) {
    json::JsonValue view;
    bool statistics_changed = false;
    bool auto_updates_on = false;
    {
        auto state = engine.lock();
        const store::Settings before = state->settings;
        store::Settings after = TRY(apply_settings_patch(before, patch));
        // Written before statistics or memory change: a failure returns here with both still on
        // the old settings.
        TRY(save_settings(engine.config.config_dir, after));
        switch_statistics(engine, state, after.usage_stats);
        statistics_changed = before.usage_stats != after.usage_stats;
        // True only on the step from off to on; sending true again queues nothing.
        auto_updates_on = !before.auto_update_games && after.auto_update_games;
        view = settings_view_json(after, engine.config.data_dir);
        // Last, because the move empties `after`, which the lines above still read.
        state->settings = std::move(after);
    }
    if (statistics_changed) wake_presence(engine);
    if (auto_updates_on && queue_auto_updates) queue_auto_updates(engine);
    return view;
}

std::string detect_system_locale(const EnvironmentLookup& environment) {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const auto value = environment(name);
        if (!value || !text::is_valid_utf8(*value)) continue;
        // With neither sign present the whole value is kept. "de_DE@euro" is cut to "de_DE", then
        // becomes "de-DE".
        std::string locale = value->substr(0, value->find_first_of(".@"));
        for (char& c : locale)
            if (c == '_') c = '-';
        // Tested after the cut, so "C.UTF-8" counts as "C" and the next variable is tried.
        if (!locale.empty() && locale != "C" && locale != "POSIX") return locale;
    }
    return {};
}

std::string detect_system_locale() { return detect_system_locale(process_environment); }

}  // namespace korvendil::engine
