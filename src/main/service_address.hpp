// The built-in service address, checked once at start-up: an https address of
// a plain host (letters, digits, '.', '-') with an optional port and path, no
// credentials, query, fragment or backslash.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvendil::main {

struct ServiceAddress {
    std::string base;    // the address without trailing '/'
    std::string origin;  // scheme, "://" and the authority in lower case, port kept
};

// The base and origin of `text`, or none when the address breaks the rule.
std::optional<ServiceAddress> check_service_address(std::string_view text);

}  // namespace korvendil::main
