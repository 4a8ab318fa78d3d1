/*
 * Builds the launcher's folder paths from the XDG variables or their defaults under the home
 * folder, without creating anything on disk.
 */
#include "main/launcher_folders.hpp"

#include "text/utf8.hpp"

namespace korvendil::main {

std::filesystem::path xdg_base_dir(const EnvironmentAccess& env, const char* variable,
                                   const std::filesystem::path& home, std::initializer_list<std::string_view> fallback) {
    // A relative value is ignored like an unset one, so the result does not depend on the working
    // directory.
    if (auto value = env.get(variable); value && !value->empty() && value->front() == '/' && text::is_valid_utf8(*value))
        return std::filesystem::path(*value);
    std::filesystem::path base = home;
    for (std::string_view part : fallback) base /= part;
    return base;
}

LauncherFolders resolve_launcher_folders(const EnvironmentAccess& env, const std::filesystem::path& home) {
    LauncherFolders folders;
    folders.data_dir = xdg_base_dir(env, "XDG_DATA_HOME", home, {".local", "share"}) / kFolderName;
    folders.config_dir = xdg_base_dir(env, "XDG_CONFIG_HOME", home, {".config"}) / kFolderName;
    folders.cache_dir = xdg_base_dir(env, "XDG_CACHE_HOME", home, {".cache"}) / kFolderName;
    // With XDG_STATE_HOME unset and home "/home/u", this gives
    // "/home/u/.local/state/korvendil/logs".
    folders.logs_dir = xdg_base_dir(env, "XDG_STATE_HOME", home, {".local", "state"}) / kFolderName / "logs";
    return folders;
}

}  // namespace korvendil::main
