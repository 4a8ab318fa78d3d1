// The creator page reader on any bytes: it must not crash, leak or hang, and
// what it accepts must keep its bounds: the asked slug, link indexes that
// name an https address kept beside the page, at most 11 links and 200
// games, and an avatar only under the service's origin.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/catalog.hpp"
#include "engine_community/creator_page.hpp"
#include "ids/validators.hpp"
#include "json/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvendil;
    constexpr std::string_view kOrigin = "https://service.test";
    std::string_view body(reinterpret_cast<const char*>(data), size);
    auto entry = engine_community::read_creator_page(body, "atelier-halbre", kOrigin, engine::kvasset_url);
    if (!entry) return 0;
    const auto& profile = entry->profile;
    if (json::get_json_str(profile, "slug") != "atelier-halbre") __builtin_trap();
    const auto& links = *json::get_json_field(profile, "links")->as_array();
    if (links.size() != entry->links.size() || links.size() > engine_community::kMaxCreatorLinkElements + 1)
        __builtin_trap();
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (json::get_json_uint(links[i], "index") != i || json::get_json_field(links[i], "url")) __builtin_trap();
        if (!ids::is_valid_https_url(entry->links[i])) __builtin_trap();
    }
    const auto& games = *json::get_json_field(profile, "games")->as_array();
    if (games.size() > engine_community::kMaxCreatorGames) __builtin_trap();
    for (const auto& game : games) {
        if (!ids::is_valid_id(*game.as_string())) __builtin_trap();
    }
    for (const auto& [name, address] : entry->images) {
        if (name != engine::image_name_of(address) || !engine::url_under_origin(kOrigin, address)) __builtin_trap();
    }
    if (json::get_json_field(profile, "avatar")->is_null() != entry->images.empty()) __builtin_trap();
    return 0;
}
