// Replacing the running AppImage with a verified package, so that a crash at
// any moment leaves either the old file or the new one in place, both whole
// and runnable: the package goes to a temporary file of its own beside the
// AppImage (".korvendil-maj-" and a unique name), is flushed to disk, made
// executable (0755), renamed over the AppImage, and the folder is flushed.
#pragma once

#include <filesystem>
#include <string_view>

#include "errors/result.hpp"

namespace korvendil::updater {

inline constexpr std::string_view kInstallTempPrefix = ".korvendil-maj-";

// Nothing once `package` stands at `appimage`; else the I/O error wrapped as
// "installation de la mise à jour : …", the temporary file removed and the
// AppImage untouched.
Result<void> replace_appimage(const std::filesystem::path& appimage, std::string_view package);

}  // namespace korvendil::updater
