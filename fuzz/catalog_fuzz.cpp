// The catalogue reader on any bytes: it must not crash, leak or hang, and
// what it accepts must keep the release secrets out of the page's document
// and only name addresses under the service. The document's text must read
// back, every object's members in key order, with each game where its span says.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/catalog.hpp"
#include "fsutil/sha256.hpp"
#include "json/json.hpp"

namespace {

constexpr std::string_view kOrigin = "https://service.test";

bool under_service(std::string_view url) { return korvendil::engine::url_under_origin(kOrigin, url); }

// True when some object in the tree has a member of that name. A text value
// that merely reads "key_id" is a game's own business.
bool has_member(const korvendil::json::JsonValue& value, std::string_view name) {
    if (const auto* object = value.as_object()) {
        for (const auto& member : *object)
            if (member.key == name || has_member(member.value, name)) return true;
    } else if (const auto* array = value.as_array()) {
        for (const auto& element : *array)
            if (has_member(element, name)) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvendil;
    std::string_view body(reinterpret_cast<const char*>(data), size);
    auto catalog = engine::parse_catalog(body, under_service, engine::kvasset_url);
    if (!catalog) return 0;
    auto document = json::parse_json(*catalog->document.text);
    if (!document) __builtin_trap();
    auto sorted = *document;
    json::sort_json_members(sorted);
    if (json::to_json_text(sorted) != *catalog->document.text) __builtin_trap();
    const auto* games = json::get_json_field(*document, "games");
    if (!games || !games->as_array() || games->as_array()->size() != engine::catalog_game_count(*catalog))
        __builtin_trap();
    for (std::size_t i = 0; i < games->as_array()->size(); ++i)
        if (json::to_json_text((*games->as_array())[i]) != engine::catalog_game_text(*catalog, i)) __builtin_trap();
    if (has_member(*document, "download_url") || has_member(*document, "key_id")) __builtin_trap();
    for (const auto& [game_id, release] : catalog->releases)
        if (!under_service(release.download_url) || release.revision == 0) __builtin_trap();
    for (const auto& [digest, address] : catalog->images)
        if (fsutil::hex_digest(digest) != engine::image_name_of(address) || !under_service(address)) __builtin_trap();
    if (catalog->revoked.size() != catalog->game_ids.size()) __builtin_trap();
    return 0;
}
