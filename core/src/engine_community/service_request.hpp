// How every community and chat action talks to the service: a JSON body by
// POST to a path under the service base, the installation identified by the
// community key in "X-Korvendil-Community", and the answer turned into the
// reply body or a `CommunityRefusal`. No request runs under the engine lock.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "community/refusal.hpp"
#include "engine/engine.hpp"

namespace korvendil::engine_community {

// The body of a 2xx answer, as it came; or why there is none.
using ServiceAnswer = std::expected<std::string, community::CommunityRefusal>;

// Most bytes of a community answer that are read.
inline constexpr std::uint64_t kCommunityReplyLimit = 65536;

// POSTs `body` to the service base followed by `path` ("/api/v1/…") with the
// community key, created on the first action. A transport failure (or no
// key to be had) is the refusal network with no message; a non-2xx answer
// is `parse_service_refusal` of it. Both are logged at info, never with the
// key or the address.
ServiceAnswer community_request(engine::Engine& engine, std::string_view path, std::string_view body);

// The same for chat: the key is created only when `create_key` is set,
// otherwise the header goes only when a key exists; the answer is read up to
// `reply_limit` bytes.
ServiceAnswer chat_request(engine::Engine& engine, std::string_view path, std::string_view body, bool create_key,
                           std::uint64_t reply_limit);

}  // namespace korvendil::engine_community
