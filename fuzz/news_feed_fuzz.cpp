// The news document reader on any bytes: it must not crash, leak or hang,
// and what it accepts must hold at most 40 items with distinct well-formed
// ids, page objects of thirteen members, and image sources under the service.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "engine/catalog.hpp"
#include "engine/news/news_feed.hpp"
#include "json/json.hpp"
#include "store/news_state.hpp"

namespace {

constexpr std::string_view kOrigin = "https://service.test";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvendil;
    std::string_view body(reinterpret_cast<const char*>(data), size);
    auto feed = engine::news::parse_news_document(body, kOrigin, engine::kvasset_url);
    if (!feed) return 0;
    if (feed->items.size() > engine::news::kMaxNewsItems) __builtin_trap();
    std::set<std::string> ids;
    for (const auto& item : feed->items) {
        if (!store::is_news_id(item.id) || !ids.insert(item.id).second) __builtin_trap();
        const auto* members = item.page.as_object();
        if (!members || members->size() != 13) __builtin_trap();
        // The page never sees the link's real address.
        if (item.link && json::to_json_text(item.page).find("\"url\":\"https://") != std::string::npos) __builtin_trap();
    }
    for (const auto& [name, address] : feed->images)
        if (name.size() != 64 || !engine::url_under_origin(kOrigin, address)) __builtin_trap();
    return 0;
}
