// The settings, library-folder and storage commands. The engine does the
// work; `choose_library_dir` alone has a flow of its own: the folder chooser
// runs on the main thread while a blocking-pool thread waits for its answer,
// then checks the chosen folder.
#pragma once

#include <string>
#include <string_view>

#include "commands/command_context.hpp"
#include "errors/result.hpp"
#include "json/json.hpp"

namespace korvendil::commands {

Result<json::JsonValue> get_settings_command(CommandCall& call);
Result<json::JsonValue> update_settings_command(CommandCall& call);
// {path, free_bytes} of a folder that passes `validate_library_dir`, null
// when the chooser is cancelled or closed or cannot be shown; invalid_path for
// a path that is not UTF-8, else the check's refusal.
Result<json::JsonValue> choose_library_dir_command(CommandCall& call);
Result<json::JsonValue> set_library_dir_command(CommandCall& call);
Result<json::JsonValue> get_storage_info_command(CommandCall& call);
Result<json::JsonValue> clear_cache_command(CommandCall& call);

// The system locale (`detect_system_locale`) of the engine's environment snapshot.
std::string system_locale_of(const engine::Engine& engine);

// The chooser's language from the system locale: French when the locale,
// ASCII letters lower-cased, has at least two bytes and begins with "fr".
bool chooser_in_french(std::string_view system_locale);

}  // namespace korvendil::commands
