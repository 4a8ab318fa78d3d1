// The catalogue refresh and the commands that hand a folder or an address to
// the desktop's opener. `open_link` never takes an address from the page: a
// target names one of the product site's fixed pages, or a game's trailer,
// whose address comes from the catalogue and must be on a known video service.
#pragma once

#include <optional>
#include <string_view>

#include "commands/command_context.hpp"
#include "errors/result.hpp"
#include "json/json.hpp"

namespace korvendil::commands {

// The product web site, from which this build is distributed.
inline constexpr std::string_view kProductSiteHost = "korvendil.fr";

Result<json::JsonValue> refresh_catalog_command(CommandCall& call);
Result<json::JsonValue> open_library_folder_command(CommandCall& call);
Result<json::JsonValue> open_logs_folder_command(CommandCall& call);
Result<json::JsonValue> open_link_command(CommandCall& call);

// The fixed address of "website", "privacy", "legal" or "download"; none for any other target.
std::optional<std::string_view> site_link_address(std::string_view target);

// Whether a trailer address may be opened: it begins with one of the video
// services' prefixes, or with the service origin directly followed by "/"
// and more; and holds no double quote, '<', '>', space or backslash.
bool trailer_address_accepted(std::string_view address, std::string_view service_origin);

}  // namespace korvendil::commands
