/*
 * Puts together the fixed description of the launcher that the window shell runs from. The context
 * is filled from constants, the build settings and the asset table; the update endpoint is derived
 * from the service base and kept as plugin settings in JSON. Parsing the development server's
 * address is the one step whose failure is passed to the caller. The page policy is not stored but
 * computed from the finished context on request.
 */
#include "main/app_context.hpp"

#include <charconv>

#include "main/platform/page_response.hpp"
#include "main/window_icon.hpp"

#ifndef KV_SERVICE_BASE
#error "KV_SERVICE_BASE must be defined by the build"
#endif
#ifndef KV_UPDATE_KEY
#error "KV_UPDATE_KEY must be defined by the build"
#endif

namespace korvendil::main {

namespace {

constexpr std::string_view kDevelopmentServer = "http://localhost:1420/";
// The braced names go into the endpoint as literal text; nothing here fills them in.
constexpr std::string_view kUpdatePath =
    "/api/v1/launcher/update?target={{target}}&arch={{arch}}&current_version={{current_version}}&bundle={{bundle_type}}";

json::JsonValue updater_settings(const BuildSettings& settings) {
    // Trailing slashes are dropped because kUpdatePath starts with one; a base ending in "/" would
    // otherwise give "//api".
    std::string endpoint = settings.service_base;
    while (!endpoint.empty() && endpoint.back() == '/') endpoint.pop_back();
    endpoint += kUpdatePath;
    return json::make_json_object({
        {"updater", json::make_json_object({
                        {"endpoints", json::json_array({json::make_json_string(endpoint)})},
                        {"pubkey", json::make_json_string(settings.update_key)},
                        {"windows", json::make_json_object({{"installMode", json::make_json_string("passive")}})},
                    })},
    });
}

platform::WindowSettings main_window() {
    platform::WindowSettings window;
    window.label = "main";
    window.address = "index.html";
    window.title = "KORVENDIL";
    window.width = 1280;
    window.height = 800;
    window.min_width = 960;
    window.min_height = 600;
    window.background_rgba = 0x05070dff;
    return window;
}

}  // namespace

std::string AppContext::page_policy() const {
    static const std::vector<std::string_view> none;
    // Without an asset table the policy is built with an empty list of hashes.
    return platform::policy_with_script_hashes(release_policy, assets != nullptr ? assets->global_script_hashes : none);
}

Result<DevelopmentServer> parse_development_server(std::string_view address) {
    auto refuse = [&] { return fail(ErrorKind::unknown, "adresse du serveur de développement invalide"); };
    DevelopmentServer server;
    std::size_t sep = address.find("://");
    if (sep == std::string_view::npos || sep == 0) return refuse();
    server.scheme = std::string(address.substr(0, sep));
    if (server.scheme != "http" && server.scheme != "https") return refuse();
    std::string_view rest = address.substr(sep + 3);
    std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    server.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    std::size_t colon = authority.rfind(':');
    std::string_view host = authority.substr(0, colon);
    // Uppercase letters, "@" and brackets are outside the accepted set, so user names and
    // bracketed IPv6 hosts are refused.
    if (host.empty() || host.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-") != std::string_view::npos)
        return refuse();
    server.host = std::string(host);
    if (colon == std::string_view::npos) {
        server.port = server.scheme == "https" ? 443 : 80;
    } else {
        std::string_view digits = authority.substr(colon + 1);
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), server.port);
        // The number must use up the digits and fit 16 bits: "1420x" stops early, "65536" is out
        // of range, and 0 or nothing after the colon is refused too.
        if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size() || server.port == 0) return refuse();
    }
    return server;
}

Result<AppContext> build_app_context(const platform::AssetTable& assets, const BuildSettings& settings) {
    AppContext context;
    context.product_name = "KORVENDIL";
    context.package_name = "korvendil";
    context.version = "1.8.0";
    context.description = "KORVENDIL — launcher de jeux indépendants";
    context.identifier = "com.halbrecontier.korvendil";
    context.windows.push_back(main_window());
    context.release_policy = std::string(kReleasePolicy);
    context.development_policy = std::string(kDevelopmentPolicy);
    context.development_server = TRY(parse_development_server(kDevelopmentServer));
    // Set after the parse, whose result replaces the whole struct with page_folder empty.
    context.development_server.page_folder = "../dist";
    context.bundle_icons = {"icons/32x32.png", "icons/64x64.png", "icons/128x128.png", "icons/128x128@2x.png",
                            "icons/icon.png"};
    context.default_window_icon = platform::WindowIcon{kWindowIconSize, kWindowIconSize, window_icon_pixels()};
    context.plugins = updater_settings(settings);
    context.page_permissions = {"plugin:event|listen", "plugin:event|unlisten"};
    // Only the address is kept, so the table must outlive the context and its copies.
    context.assets = &assets;
    return context;
}

BuildSettings compiled_build_settings() { return BuildSettings{KV_SERVICE_BASE, KV_UPDATE_KEY}; }

}  // namespace korvendil::main
