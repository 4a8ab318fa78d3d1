// What the page scheme answers for one request path, decided without GTK so
// that the rule can be tested on its own: the embedded file of exactly that
// path, decompressed, with its content type; the document for "/"; 404 for
// anything else. HTML answers carry the content security policy.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "main/platform/asset_table.hpp"

namespace korvendil::main::platform {

struct SchemeResponse {
    int status = 404;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// 404 with an empty body and no headers.
SchemeResponse not_found_response();

// The answer of the page scheme for `path` (the request's path, without query).
// `policy` is the Content-Security-Policy header value of HTML answers.
SchemeResponse page_response(const AssetTable& table, std::string_view path, std::string_view policy);

// `policy` with every hash appended to its script-src directive (the hashes are
// added as a new directive "script-src 'self' …" when there is none).
std::string policy_with_script_hashes(std::string_view policy, const std::vector<std::string_view>& hashes);

}  // namespace korvendil::main::platform
