/*
 * Decides by plain text comparison whether an address lies under the service base, and shapes
 * addresses for comparison or display. The acceptance test is a byte prefix match, completed by a
 * scan for dot segments over what follows the base. The two other functions stand apart and share
 * no state with it: one cuts a base down to its origin, the other copies free text while leaving
 * out parts of each address it meets.
 */
#include "net/service_url.hpp"

namespace korvendil::net {

namespace {

// True when the path (up to a query or fragment) holds a "." or ".." segment.
// The HTTP client resolves those before sending, so base + "/../x" would leave
// the base although its bytes begin with it.
bool has_dot_segment(std::string_view path) {
    path = path.substr(0, path.find_first_of("?#"));
    std::size_t pos = 0;
    // The bound includes path.size() so that an empty last segment is a normal turn: "/a/" yields
    // "", "a" and "", then pos becomes 4 and the loop ends.
    while (pos <= path.size()) {
        auto end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        auto segment = path.substr(pos, end - pos);
        if (segment == "." || segment == "..") return true;
        pos = end + 1;
    }
    return false;
}

}  // namespace

Result<void> check_service_url(std::string_view base, std::string_view url) {
    if (url.size() > base.size() && url.starts_with(base) && url[base.size()] == '/' &&
        !has_dot_segment(url.substr(base.size())))
        return {};
    return fail(ErrorKind::network, "adresse refusée : hors du service KORVENDIL");
}

std::string service_origin(std::string_view base) {
    auto scheme_end = base.find("://");
    // Without "://" there is no authority to isolate, so the text comes back unchanged, letter
    // case included.
    if (scheme_end == std::string_view::npos) return std::string(base);
    auto rest = base.substr(scheme_end + 3);
    auto authority = rest.substr(0, rest.find('/'));
    std::string origin(base.substr(0, scheme_end + 3));
    for (char c : authority) origin.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    return origin;
}

namespace {

// Bytes that end an address written inside a sentence.
bool ends_address(char c) {
    return static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`';
}

}  // namespace

std::string redact_addresses(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto mark = text.find("://", pos);
        if (mark == std::string_view::npos) break;
        std::size_t start = mark + 3;
        std::size_t end = start;
        while (end < text.size() && !ends_address(text[end])) ++end;
        auto tail = text.substr(start, end - start);
        auto authority_end = tail.find_first_of("/?#");
        auto authority = tail.substr(0, authority_end);
        auto at = authority.rfind('@');
        if (at != std::string_view::npos) authority = authority.substr(at + 1);
        std::string_view path;
        if (authority_end != std::string_view::npos) {
            path = tail.substr(authority_end);
            path = path.substr(0, path.find_first_of("?#"));
        }
        out.append(text.substr(pos, start - pos));
        out.append(authority);
        out.append(path);
        pos = end;
    }
    out.append(text.substr(pos));
    return out;
}

}  // namespace korvendil::net
