/*
 * Names the package from the build's stamp and the APPIMAGE variable, and finds out whether an
 * AppImage could be replaced in place. The variable takes precedence over the stamp, and the other
 * naming functions build on that one decision. Write access is tested by really creating a file.
 */
#include "main/install_kind.hpp"

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "log/log.hpp"
#include "main/built_in_settings.hpp"
#include "net/client_settings.hpp"


namespace korvendil::main {

namespace {

constexpr std::string_view kUpdaterTarget = "korvendil::updater";

// Creates the probe as a new file and removes it at once; false when it cannot be created.
bool probe_folder(const std::filesystem::path& folder, pid_t pid) {
    std::filesystem::path probe = folder / write_probe_name(pid);
    // O_EXCL fails if the name already exists, so an existing file is neither opened nor removed
    // by the unlink below.
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());  // a failed removal is of no consequence
    return true;
}

}  // namespace

std::string_view packaged_kind() { return KV_PACKAGE_KIND_TEXT; }

std::optional<std::string> install_kind(const EnvironmentAccess& env, std::string_view stamp) {
    if (env.get("APPIMAGE")) return "appimage";
    if (stamp == "appimage" || stamp == "deb") return std::string(stamp);
    return std::nullopt;
}

std::string bundle_type(const EnvironmentAccess& env, std::string_view stamp) {
    if (auto kind = install_kind(env, stamp)) return *kind;
    // `install_kind` gives none for "rpm", so that stamp is handled here, while `updater_target`
    // passes none on.
    if (stamp == "rpm") return std::string(stamp);
    return "unknown";
}

std::string updater_target(const EnvironmentAccess& env, std::string_view stamp) {
    auto kind = install_kind(env, stamp);
    return net::updater_target(kind ? std::optional<std::string_view>(*kind) : std::nullopt);
}

std::string write_probe_name(pid_t pid) { return ".korvendil-ecriture-" + std::to_string(pid); }

bool decide_manual_updates(const std::optional<std::string>& kind, const EnvironmentAccess& env, pid_t pid) {
    if (kind != "appimage") return true;
    if (auto image = env.get("APPIMAGE")) {
        std::filesystem::path folder = std::filesystem::path(*image).parent_path();
        // "/opt/a.AppImage" has the parent "/opt", but a bare "a.AppImage" has an empty one and is
        // not probed.
        if (!folder.empty() && probe_folder(folder, pid)) return false;
    }
    log::info(kUpdaterTarget, "AppImage dans un dossier non modifiable : mises à jour signalées, sans remplacement automatique");
    return true;
}

}  // namespace korvendil::main
