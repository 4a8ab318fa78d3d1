// Readers of the response headers the transport relies on, and the rule for the
// headers a caller may add to a request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "errors/result.hpp"
#include "net/http_client.hpp"

namespace korvendil::net {

// The value of the first header named `name`, names compared without regard to case.
const std::string* find_header(const HttpHeaders& headers, std::string_view name);

// The ETag value when every byte is a tab or lies in 32..126 (an empty value
// gives an empty text); absent otherwise.
std::optional<std::string> read_etag_header(const HttpHeaders& headers);

// The first byte position of a Content-Range "bytes N-M/T", "bytes N" or
// "bytes +N…"; absent for "bytes */T", another unit or any malformed value.
std::optional<std::uint64_t> read_range_start(const HttpHeaders& headers);

// The body length the response states exactly: a Content-Length of digits, and
// no Transfer-Encoding. Absent otherwise.
std::optional<std::uint64_t> read_content_length(const HttpHeaders& headers);

// A caller's header for post_with_headers: the name begins with "X-Korvendil-"
// and holds only token bytes, the value holds no byte below 32 and no 127.
// Else unknown "en-tête refusé".
Result<void> check_request_header(const HttpHeader& header);

}  // namespace korvendil::net
