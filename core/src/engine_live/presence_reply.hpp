// What a presence answer means for the page and for the next heartbeat: the
// `PresenceValue` to show, or the delay before trying again.
#pragma once

#include <cstdint>
#include <expected>

#include "engine/online_records.hpp"
#include "errors/result.hpp"
#include "json/json.hpp"
#include "net/http_client.hpp"

namespace korvendil::engine_live {

// Seconds before the next pass when an answer cannot be used.
using RetryDelay = std::uint64_t;

// The bounds of the interval the service asks for, and its default.
inline constexpr std::uint64_t kMinPresenceInterval = 15;
inline constexpr std::uint64_t kMaxPresenceInterval = 300;
inline constexpr std::uint64_t kDefaultPresenceInterval = 30;

// Highest count the launcher accepts in the counters.
inline constexpr std::uint64_t kMaxPresenceCount = 10000000;
// Most per-game counts kept.
inline constexpr std::size_t kMaxPresenceGames = 500;

// The value of a usable status-200 answer, else the retry delay: 60 s for no
// answer or an unexpected status (logged), 600 s for 404, 405 and a body that
// is not the expected document, 120 s for 429.
std::expected<engine::PresenceValue, RetryDelay> parse_presence_reply(const Result<net::HttpResponse>& outcome);

// The accepted per-game counts of `counters.games`, in document order: valid
// game ids with a count from 1 to 10,000,000, at most 500 of them; others are
// skipped silently. An empty object when `games` is absent or no object.
json::JsonValue parse_presence_games(const json::JsonValue* games);

}  // namespace korvendil::engine_live
