// How the core reports to the shell: an event number and a JSON payload. The
// shell turns each number into the page event of the same number and passes
// the payload on unchanged. It may be called from any thread; the core calls it
// after releasing the engine lock.
#pragma once

#include <functional>

#include "json/json.hpp"

namespace korvendil::net {

using EventSink = std::function<void(unsigned event, json::JsonValue payload)>;

// The event numbers, with the page event each becomes.
inline constexpr unsigned kEventCatalogUpdated = 0;    // "catalog-updated"
inline constexpr unsigned kEventNetStatus = 1;         // "net-status"
inline constexpr unsigned kEventGameChanged = 2;       // "game-changed"
inline constexpr unsigned kEventGameExited = 3;        // "game-exited"
inline constexpr unsigned kEventLibraryMove = 4;       // "library-move"
inline constexpr unsigned kEventNewsUpdated = 5;       // "news-updated"
inline constexpr unsigned kEventCommunityUpdated = 6;  // "community-updated"
inline constexpr unsigned kEventPresenceUpdated = 7;   // "presence-updated"

}  // namespace korvendil::net
