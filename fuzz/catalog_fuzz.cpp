// The catalogue reader on any bytes: it must not crash, leak or hang, and
// what it accepts must keep the release secrets out of the page's document
// and only name addresses under the service.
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
    if (has_member(catalog->document, "download_url") || has_member(catalog->document, "key_id")) __builtin_trap();
    for (const auto& [game_id, release] : catalog->releases)
        if (!under_service(release.download_url) || release.revision == 0) __builtin_trap();
    for (const auto& [digest, address] : catalog->images)
        if (fsutil::hex_digest(digest) != engine::image_name_of(address) || !under_service(address)) __builtin_trap();
    if (catalog->revoked.size() != catalog->game_ids.size()) __builtin_trap();
    return 0;
}
