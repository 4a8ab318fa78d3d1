/*
 * Starts the desktop's opener on a folder or an address and turns a failure to start into an error
 * that names the attempted action. Success means only that the opener started, not that anything
 * was shown.
 */
#include "commands/open_folder.hpp"

#include <system_error>

#include "engine/engine.hpp"
#include "engine/play/opener.hpp"

namespace korvendil::commands {

namespace {

Result<json::JsonValue> open_with_context(engine::Engine& engine, std::string_view target, std::string_view context) {
    auto started = engine::open_with_system(target, engine.environment, engine.start_process);
    if (!started) return fail(errors::wrap_io_error(context, started.error()));
    return json::json_null();
}

}  // namespace

Result<json::JsonValue> open_folder(engine::Engine& engine, const std::filesystem::path& path) {
    std::error_code error;
    // With the error code the test does not throw: a path that cannot be examined counts as
    // missing.
    if (!std::filesystem::is_directory(path, error)) return fail(ErrorKind::invalid_path, "dossier introuvable");
    return open_with_context(engine, path.string(), "ouverture du dossier");
}

Result<json::JsonValue> open_address(engine::Engine& engine, std::string_view address) {
    return open_with_context(engine, address, "ouverture du lien");
}

}  // namespace korvendil::commands
