// Which addresses the transport may reach, and how an address may appear in a
// message: never with its query, which can carry a tester token.
#pragma once

#include <string>
#include <string_view>

#include "errors/result.hpp"

namespace korvendil::net {

// Accepts `url` only when it is longer than `base`, begins with it byte for
// byte and has '/' right after it; else network "adresse refusée : hors du
// service KORVENDIL". No normalisation of case, escapes or dot segments.
Result<void> check_service_url(std::string_view base, std::string_view url);

// The origin of a base address: its scheme, "://" and the authority in lower
// case, port kept ("https://Example.org:8443/api" gives "https://example.org:8443").
std::string service_origin(std::string_view base);

// `text` with the user information, query and fragment removed from every
// address written in it ("https://h/p?token=x" becomes "https://h/p").
std::string redact_addresses(std::string_view text);

}  // namespace korvendil::net
