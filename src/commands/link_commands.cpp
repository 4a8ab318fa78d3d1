/*
 * Answers the page's requests to refresh the catalogue and to open a folder or a link.
 * `open_link_command` turns a target into an address, either from the fixed site table or, for a
 * trailer, from the catalogue, and a trailer's address must pass `trailer_address_accepted` first.
 * Folders and addresses alike end in `open_folder` or `open_address`, whose result is the
 * command's answer.
 */
#include "commands/link_commands.hpp"

#include <array>
#include <filesystem>
#include <system_error>

#include "commands/open_folder.hpp"
#include "engine/catalog/catalog_sync.hpp"
#include "engine/catalog/trailer.hpp"
#include "engine/engine.hpp"
#include "engine/layout.hpp"

namespace korvendil::commands {

namespace {

struct SiteLink {
    std::string_view target;
    std::string_view address;
};

constexpr std::array<SiteLink, 4> kSiteLinks = {{
    {"website", "https://korvendil.fr/"},
    {"privacy", "https://korvendil.fr/confidentialite/"},
    {"legal", "https://korvendil.fr/mentions-legales/"},
    {"download", "https://korvendil.fr/linux/"},
}};

// Each prefix ends with the slash after the host. Without it, a longer host that merely begins
// with the same text would match.
constexpr std::array<std::string_view, 5> kTrailerPrefixes = {
    "https://www.youtube.com/", "https://youtube.com/", "https://youtu.be/", "https://vimeo.com/",
    "https://player.vimeo.com/",
};

constexpr std::string_view kRefusedTrailerCharacters = "\"<> \\";

// The size test keeps the index in range, and the slash test ends the host: with an origin of 20
// characters, character 20 must be '/', so a host or port that goes on past the origin is refused.
// An empty origin matches nothing.
bool on_service_origin(std::string_view address, std::string_view origin) {
    return !origin.empty() && address.size() > origin.size() && address.starts_with(origin) &&
           address[origin.size()] == '/';
}

CoreError trailer_refused() { return errors::make_core_error(ErrorKind::unknown, "adresse de bande-annonce refusée"); }

Result<json::JsonValue> open_trailer(CommandCall& call) {
    auto game_id = call.args.optional_text("game_id");
    if (!game_id) return fail(ErrorKind::unknown, "jeu manquant");
    // Looked up by the game's id at each call, so the page never supplies the address itself.
    auto address = engine::find_trailer_url(call.engine(), *game_id);
    if (!address) return fail(ErrorKind::unknown, "aucune bande-annonce");
    if (!trailer_address_accepted(*address, call.app->origin)) return fail(trailer_refused());
    return open_address(call.engine(), *address);
}

}  // namespace

std::optional<std::string_view> site_link_address(std::string_view target) {
    for (const auto& link : kSiteLinks)
        if (link.target == target) return link.address;
    return std::nullopt;
}

bool trailer_address_accepted(std::string_view address, std::string_view service_origin) {
    bool known = on_service_origin(address, service_origin);
    // The comparison is case-sensitive and from the first byte, so a plain http address or a
    // capitalised host matches none of the prefixes.
    for (auto prefix : kTrailerPrefixes) known = known || address.starts_with(prefix);
    return known && address.find_first_of(kRefusedTrailerCharacters) == std::string_view::npos;
}

Result<json::JsonValue> refresh_catalog_command(CommandCall& call) {
    engine::request_catalog_sync(call.engine());
    return engine::net_status(call.engine());
}

Result<json::JsonValue> open_library_folder_command(CommandCall& call) {
    auto root = engine::library_root_locked(call.engine());
    std::error_code ignored;
    // A failure here is not reported by itself: if the folder still does not exist, `open_folder`
    // answers invalid_path.
    std::filesystem::create_directories(root, ignored);
    return open_folder(call.engine(), root);
}

Result<json::JsonValue> open_logs_folder_command(CommandCall& call) {
    // Unlike the library folder, this one is not created here; when it is missing the answer is
    // invalid_path.
    return open_folder(call.engine(), call.app->logs_dir);
}

Result<json::JsonValue> open_link_command(CommandCall& call) {
    const std::string& target = call.args.text("target");
    // Tested before the site table, which has no "trailer" entry and would answer "lien inconnu".
    // The other targets ignore `game_id`.
    if (target == "trailer") return open_trailer(call);
    auto address = site_link_address(target);
    if (!address) return fail(ErrorKind::unknown, "lien inconnu");
    return open_address(call.engine(), *address);
}

}  // namespace korvendil::commands
