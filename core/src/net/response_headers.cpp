/*
 * Looks headers up by name and turns their values into text or numbers, and checks the headers a
 * caller wants to add. The readers share one lookup and one strict decimal parser, and report a
 * missing or malformed value as absent, not as an error.
 */
#include "net/response_headers.hpp"

#include <charconv>

namespace korvendil::net {

namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Visible ASCII and tab: the only values read as text.
bool is_plain_value(std::string_view value) {
    for (const char byte : value) {
        const auto c = static_cast<unsigned char>(byte);
        if (c != '\t' && (c < 32 || c > 126)) return false;
    }
    return true;
}

// Accepts one leading plus, then digits only: "+5" gives 5, while "++5", "5 " and an empty text
// give nothing. A number beyond 64 bits is refused by from_chars, not wrapped.
std::optional<std::uint64_t> parse_decimal(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// RFC 9110 token bytes, the only ones a header name may hold.
bool is_token_byte(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

// The pointer leads into `headers` and is valid only while that list lives unchanged; null when no
// name matches.
const std::string* find_header(const HttpHeaders& headers, std::string_view name) {
    for (const auto& header : headers) {
        if (equal_ignoring_case(header.name, name)) return &header.value;
    }
    return nullptr;
}

std::optional<std::string> read_etag_header(const HttpHeaders& headers) {
    const auto* value = find_header(headers, "etag");
    if (value == nullptr || !is_plain_value(*value)) return std::nullopt;
    return *value;
}

std::optional<std::uint64_t> read_range_start(const HttpHeaders& headers) {
    const auto* value = find_header(headers, "content-range");
    if (value == nullptr || !is_plain_value(*value)) return std::nullopt;
    std::string_view text(*value);
    if (!text.starts_with("bytes ")) return std::nullopt;
    text.remove_prefix(6);
    return parse_decimal(text.substr(0, text.find('-')));
}

std::optional<std::uint64_t> read_content_length(const HttpHeaders& headers) {
    if (find_header(headers, "transfer-encoding") != nullptr) return std::nullopt;
    const auto* value = find_header(headers, "content-length");
    // The parser would accept a plus, so it is refused here first.
    if (value == nullptr || value->starts_with('+')) return std::nullopt;
    return parse_decimal(*value);
}

Result<void> check_request_header(const HttpHeader& header) {
    // 12 is the length of the prefix, so the bare prefix passes as a name.
    bool ok = header.name.size() >= 12 && header.name.starts_with("X-Korvendil-");
    for (const char c : header.name) ok = ok && is_token_byte(static_cast<unsigned char>(c));
    // Refusing bytes below 32 keeps line breaks out, so a value cannot begin another header line.
    // Tab is refused too, while bytes from 128 up pass.
    for (const char c : header.value) ok = ok && static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) != 127;
    if (!ok) return fail(ErrorKind::unknown, "en-tête refusé");
    return {};
}

}  // namespace korvendil::net
