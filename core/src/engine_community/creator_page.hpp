// A creator's page as the service sends it (GET /api/v1/creators/<slug>),
// read member by member into the page's `CreatorProfile` and the cache entry
// that keeps what the page never sees: the real link addresses, which the
// page names by index only, and the avatar's real address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/engine_config.hpp"
#include "engine/online_records.hpp"

namespace korvendil::engine_community {

// Most bytes of a creator's page that are read.
inline constexpr std::uint64_t kCreatorReplyLimit = 65536;
// Elements of "links" looked at (accepted or not), and game texts looked at.
inline constexpr std::size_t kMaxCreatorLinkElements = 10;
inline constexpr std::size_t kMaxCreatorGames = 200;

// The host shown for a link: without "https://", cut before the first '/',
// '?' or '#', without a leading lower-case "www.", ASCII capitals lowered;
// a port stays. Never fails.
std::string link_host(std::string_view address);

// The entry of a 200 answer for `slug`; none when the answer cannot be used:
// not UTF-8 JSON, a `slug` that is not a slug or not the one asked for, or no
// usable `name`. Faulty optional members are dropped or defaulted. The avatar
// is kept only at an https address under `origin`; its page address is
// `asset_url` of its image name.
std::optional<engine::CreatorCacheEntry> read_creator_page(std::string_view body, std::string_view slug,
                                                           std::string_view origin,
                                                           const engine::AssetUrlMaker& asset_url);

}  // namespace korvendil::engine_community
