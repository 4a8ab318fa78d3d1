// The redirect rule: the transport follows a redirect itself, hop by hop, only
// within the service origin and only a few times; otherwise the caller gets the
// redirect response as it came.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvendil::net {

enum class RedirectDecision { follow, stop };

// The statuses that redirect: 301, 302, 303, 307 and 308.
bool is_redirect_status(std::uint16_t status);

// The target of a Location value, written out in full against the address that
// answered it; absent when it does not make an address.
std::optional<std::string> resolve_location(std::string_view current_url, std::string_view location);

// Follow only while at most 4 addresses have been visited (the first request
// included) and `target` begins with `origin` followed by '/'.
RedirectDecision same_origin_redirect(std::span<const std::string> visited, std::string_view target,
                                      std::string_view origin);

}  // namespace korvendil::net
