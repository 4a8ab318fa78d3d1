/*
 * Hands settings, library-folder and storage requests to the engine. Choosing a library folder
 * takes several steps: the system locale selects the dialog's language, the shell posts the
 * dialog, this thread waits for the answer, and the chosen path is validated before it goes back
 * to the page. Choosing changes no setting; `set_library_dir_command` is the separate call that
 * applies a path.
 */
#include "commands/settings_commands.hpp"

#include "engine/engine.hpp"
#include "engine/library/library_move.hpp"
#include "engine/library/storage.hpp"

namespace korvendil::commands {

namespace {

// Changes only A to Z and leaves other bytes alone, whatever the C locale of the process.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string system_locale_of(const engine::Engine& engine) {
    return engine::detect_system_locale([&engine](const char* name) -> std::optional<std::string> {
        auto value = engine::environment_value(engine.environment, name);
        if (!value) return std::nullopt;
        // Copied into a string of its own, so the result does not depend on the environment
        // snapshot's storage.
        return std::string(*value);
    });
}

bool chooser_in_french(std::string_view locale) {
    // The size is tested first because both bytes are read: "fr_FR.UTF-8" and "FR" give true, "f"
    // and "en_US" give false.
    return locale.size() >= 2 && ascii_lower(locale[0]) == 'f' && ascii_lower(locale[1]) == 'r';
}

Result<json::JsonValue> get_settings_command(CommandCall& call) { return engine::settings_view(call.engine()); }

Result<json::JsonValue> update_settings_command(CommandCall& call) {
    return engine::update_settings(call.engine(), call.args.json("patch"), call.context.queue_auto_updates);
}

Result<json::JsonValue> choose_library_dir_command(CommandCall& call) {
    auto& engine = call.engine();
    // The dialog runs on the main thread and `get` below blocks, so calling this from the main
    // thread would leave the dialog unable to answer.
    auto answer = call.context.shell->choose_folder(chooser_in_french(system_locale_of(engine)));
    if (!answer) return json::json_null();
    main::FolderChoice choice = [&] {
        try {
            // Blocks until the dialog answers. If its promise is destroyed unanswered, `get`
            // throws, and the catch turns that into an empty choice.
            return answer->get();
        } catch (const std::future_error&) {
            return main::FolderChoice(std::nullopt);  // the dialog went without answering: a cancel
        }
    }();
    // Two layers are opened in order: first a failure of the chooser, passed on as it is, then an
    // empty choice, which means cancelled and answers null.
    if (!choice) return fail(std::move(choice.error()));
    if (!*choice) return json::json_null();
    // The chooser refuses a path that is not UTF-8 already; the check stands
    // here too, since a lossy text would name another folder.
    auto checked_path = TRY(main::folder_choice_from_filename((*choice)->c_str()));
    const std::string path = checked_path.value_or(std::string());
    // A refused folder returns its error here, so the page receives a path only together with its
    // free space.
    auto checked = TRY(engine::validate_library_dir(engine, path, call.context.library_dir_environment()));
    return json::make_json_object({
        {"path", json::make_json_string(path)},
        {"free_bytes", json::json_uint(checked.free_bytes)},
    });
}

Result<json::JsonValue> set_library_dir_command(CommandCall& call) {
    return engine::set_library_dir(call.engine(), call.args.text("path"), call.args.flag("move_games"),
                                   call.context.library_dir_environment());
}

Result<json::JsonValue> get_storage_info_command(CommandCall& call) { return engine::storage_info(call.engine()); }

Result<json::JsonValue> clear_cache_command(CommandCall& call) { return engine::clear_cache(call.engine()); }

}  // namespace korvendil::commands
