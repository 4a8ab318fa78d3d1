// The checks of an unpacked game's program on disk and the execute rights it
// is given: the program must lie inside the game folder, be a program of the
// package's platform, and end up executable where it lies.
#pragma once

#include <filesystem>
#include <string_view>

#include "archive/zip/zip_index.hpp"
#include "errors/result.hpp"
#include "manifest/record/manifest_record.hpp"

namespace korvendil::platform::linux_ {

// The canonical path of the game's program: its name fits the platform
// (manifest_invalid "exécutable invalide"), the game folder and the program
// resolve (exe_missing "l'exécutable du jeu est introuvable"), the program is a
// regular file strictly inside the resolved game folder, links included
// (invalid_path "exécutable hors du dossier du jeu"), and its first bytes fit
// the platform (the classification's message, exe_missing for "windows-x64",
// incompatible_platform otherwise).
Result<std::filesystem::path> validate_game_executable(const std::filesystem::path& game_folder,
                                                       std::string_view platform_id, std::string_view executable);

// Gives 0755 to the validated program and to every other file the archive
// marks executable that is a program of the manifest's platform, then makes
// sure the program can run there (`make_executable`). Windows packages are
// left alone. A failed validation is returned unchanged and nothing is done.
Result<void> set_game_permissions(const Result<std::filesystem::path>& validated,
                                  const std::filesystem::path& staging_folder, const archive::zip::ArchiveIndex& index,
                                  const manifest::Manifest& manifest);

// Succeeds when the file is executable for the current user, after giving it
// 0755 if it was not; fails with exec_not_allowed when it still is not (a
// volume mounted noexec, or a file system without execute rights).
Result<void> make_executable(const std::filesystem::path& path);

// The system's execute-permission check (access X_OK) for the current user;
// false for a path that holds a NUL byte.
bool is_executable(const std::filesystem::path& path);

}  // namespace korvendil::platform::linux_
