/*
 * Builds short texts from the launcher's version, install kind and image names.
 */
#include "net/client_settings.hpp"

#include <fmt/format.h>

namespace korvendil::net {

std::string make_user_agent(std::string_view version, std::optional<std::string_view> install_kind) {
    return fmt::format("KORVENDIL/{} (Linux; {})", version, install_kind.value_or("dev"));
}

std::string asset_url(std::string_view image_name) {
    return fmt::format("kvasset://localhost/{}", image_name);
}

std::string updater_target(std::optional<std::string_view> install_kind) {
    // An empty optional equals no string, so a missing install kind falls through to "linux", as
    // does an unrecognised one.
    if (install_kind == "appimage") return "linux-appimage";
    if (install_kind == "deb") return "linux-deb";
    return "linux";
}

}  // namespace korvendil::net
