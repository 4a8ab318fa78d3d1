/*
 * Builds the page scheme's answers from the embedded asset table, and extends a content security
 * policy with script hashes. The two jobs meet only in the policy text: page_response attaches the
 * text it is given and adds no hashes itself, so they have to be in it beforehand.
 */
#include "main/platform/page_response.hpp"

namespace korvendil::main::platform {

SchemeResponse not_found_response() { return SchemeResponse{}; }

SchemeResponse page_response(const AssetTable& table, std::string_view path, std::string_view policy) {
    if (path.empty() || path == "/") path = "/index.html";
    const AssetRecord* record = find_asset(table, path);
    if (record == nullptr) return not_found_response();
    auto body = decompress_asset(*record);
    // A file that cannot be decompressed is answered like a missing one, never with a partial
    // body.
    if (!body) return not_found_response();

    SchemeResponse response;
    response.status = 200;
    response.content_type = record->content_type.empty() ? "application/octet-stream" : std::string(record->content_type);
    response.body = std::move(*body);
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    if (response.content_type.starts_with("text/html")) response.headers.emplace_back("Content-Security-Policy", std::string(policy));
    return response;
}

std::string policy_with_script_hashes(std::string_view policy, const std::vector<std::string_view>& hashes) {
    std::string extra;
    for (auto hash : hashes) {
        extra += ' ';
        extra += hash;
    }
    if (extra.empty()) return std::string(policy);

    // Directives are separated by ';' and may be preceded by blanks.
    std::size_t start = 0;
    // With "<=" an empty policy or a trailing ';' gives one last empty directive, which is
    // skipped; start then passes the size and the loop ends.
    while (start <= policy.size()) {
        std::size_t end = policy.find(';', start);
        if (end == std::string_view::npos) end = policy.size();
        std::string_view directive = policy.substr(start, end - start);
        std::size_t name_at = directive.find_first_not_of(' ');
        // "script-src" has 10 characters; requiring the end or a blank after it keeps
        // "script-src-elem" from matching.
        if (name_at != std::string_view::npos && directive.substr(name_at).starts_with("script-src") &&
            (directive.size() == name_at + 10 || directive[name_at + 10] == ' ')) {
            // Hashes go before trailing blanks: "script-src 'self' ; img-src *" becomes
            // "script-src 'self' H ; img-src *".
            std::size_t value_end = directive.find_last_not_of(' ') + 1;
            std::string out(policy.substr(0, start + value_end));
            out += extra;
            out += policy.substr(start + value_end);
            return out;
        }
        start = end + 1;
    }
    std::string out(policy);
    if (!out.empty()) out += "; ";
    out += "script-src 'self'";
    out += extra;
    return out;
}

}  // namespace korvendil::main::platform
