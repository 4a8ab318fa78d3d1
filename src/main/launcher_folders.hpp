// The launcher's four folders, from the XDG base folders with "korvendil"
// appended: data, config, cache, and "logs" under the state folder.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string_view>

#include "main/gamescope.hpp"

namespace korvendil::main {

inline constexpr std::string_view kFolderName = "korvendil";

// The variable's value when it is set, valid UTF-8, not empty and absolute;
// otherwise `home` joined with each fallback part in turn.
std::filesystem::path xdg_base_dir(const EnvironmentAccess& env, const char* variable,
                                   const std::filesystem::path& home, std::initializer_list<std::string_view> fallback);

struct LauncherFolders {
    std::filesystem::path data_dir;
    std::filesystem::path config_dir;
    std::filesystem::path cache_dir;
    std::filesystem::path logs_dir;  // the state folder itself is not kept
};

LauncherFolders resolve_launcher_folders(const EnvironmentAccess& env, const std::filesystem::path& home);

}  // namespace korvendil::main
