// Opening a folder or an address with the desktop's opener: started, never
// awaited, so the command answers at once.
#pragma once

#include <filesystem>
#include <string_view>

#include "errors/result.hpp"
#include "json/json.hpp"

namespace korvendil::engine {
class Engine;
}

namespace korvendil::commands {

// Null, or invalid_path "dossier introuvable" when `path` is not an existing
// folder (links followed), or the opener's start failure under the context
// "ouverture du dossier".
Result<json::JsonValue> open_folder(engine::Engine& engine, const std::filesystem::path& path);

// Null, or the opener's start failure under the context "ouverture du lien".
Result<json::JsonValue> open_address(engine::Engine& engine, std::string_view address);

}  // namespace korvendil::commands
