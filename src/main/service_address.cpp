/*
 * The address is cut into scheme, authority and path as views over the caller's text, and copied
 * into the result only once each piece has passed. The base keeps the letter case it was given,
 * while the origin is put in lower case.
 */
#include "main/service_address.hpp"

#include <algorithm>

namespace korvendil::main {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_host_char(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-';
}

// The authority before a trailing ":<digits>" (no digits at all counts too).
std::string_view host_of(std::string_view authority) {
    // "Host:8443" and "Host:" both give "Host". "Host:80a" comes back whole, and its colon then
    // fails the host character test.
    std::size_t colon = authority.rfind(':');
    if (colon == std::string_view::npos) return authority;
    std::string_view port = authority.substr(colon + 1);
    if (!std::all_of(port.begin(), port.end(), is_ascii_digit)) return authority;
    return authority.substr(0, colon);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

std::optional<ServiceAddress> check_service_address(std::string_view text) {
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    std::size_t separator = text.find("://");
    if (separator == std::string_view::npos) return std::nullopt;
    std::string_view scheme = text.substr(0, separator);
    std::string_view rest = text.substr(separator + 3);
    std::size_t slash = rest.find('/');
    // Without a slash the count is npos, which takes all of `rest`.
    std::string_view authority = rest.substr(0, slash);
    std::string_view path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
    if (path.find_first_of("?#\\") != std::string_view::npos) return std::nullopt;
    std::string_view host = host_of(authority);
    if (host.empty() || !std::all_of(host.begin(), host.end(), is_host_char)) return std::nullopt;
    // The comparison is case-sensitive: "HTTPS" is refused.
    if (scheme != "https") return std::nullopt;
    return ServiceAddress{std::string(text), std::string(scheme) + "://" + ascii_lower(authority)};
}

}  // namespace korvendil::main
