// The catalogue reader on any bytes: it must not crash, leak or hang, and
// what it accepts must keep the release secrets out of the page's document
// and only name addresses under the service.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/catalog.hpp"
#include "json/json.hpp"

namespace {

constexpr std::string_view kOrigin = "https://service.test";

bool under_service(std::string_view url) { return korvendil::engine::url_under_origin(kOrigin, url); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvendil;
    std::string_view body(reinterpret_cast<const char*>(data), size);
    auto catalog = engine::parse_catalog(body, under_service, engine::kvasset_url);
    if (!catalog) return 0;
    std::string document = json::to_json_text(catalog->document);
    if (document.find("\"download_url\"") != std::string::npos || document.find("\"key_id\"") != std::string::npos)
        __builtin_trap();
    for (const auto& [game_id, release] : catalog->releases)
        if (!under_service(release.download_url) || release.revision == 0) __builtin_trap();
    for (const auto& [name, address] : catalog->images)
        if (name.size() != 64 || !under_service(address)) __builtin_trap();
    if (catalog->revoked.size() != catalog->game_ids.size()) __builtin_trap();
    return 0;
}
