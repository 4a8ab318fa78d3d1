// The transport towards the service: four blocking operations, each confined to
// addresses under the service base. They never judge the HTTP status; any
// status is a successful result and the caller decides what it means.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "errors/result.hpp"

namespace korvendil::net {

struct HttpHeader {
    std::string name;
    std::string value;
};
using HttpHeaders = std::vector<HttpHeader>;

// The answer of `get` and `post_with_headers`.
struct HttpResponse {
    std::uint16_t status = 0;
    std::optional<std::string> etag;  // always absent for post_with_headers
    std::string body;                 // at most the caller's limit
};

// What `download` hands to its head callback before any body byte.
struct DownloadHead {
    std::uint16_t status = 0;
    std::optional<std::uint64_t> content_length;  // absent when the length is not stated
    std::optional<std::uint64_t> range_start;     // first byte named by Content-Range
    std::optional<std::string> etag;
};

using HeadCallback = std::function<Result<void>(const DownloadHead&)>;
// Each piece of the body in order; true to go on, false to stop reading.
using ChunkCallback = std::function<Result<bool>(std::string_view bytes)>;

class HttpClient {
public:
    virtual ~HttpClient() = default;

    // GET with If-None-Match when `etag` is given; 60 s in all. A body longer
    // than `limit` fails with server "réponse trop volumineuse".
    virtual Result<HttpResponse> get(std::string_view url, std::optional<std::string_view> etag,
                                     std::uint64_t limit) const = 0;

    // GET of the body from byte `offset` (Range "bytes=N-", and If-Range with
    // `etag`, only when offset > 0), streamed to `on_chunk` in pieces of at most
    // 256 KiB after `on_head`. A callback's error is returned unchanged.
    virtual Result<void> download(std::string_view url, std::uint64_t offset,
                                  std::optional<std::string_view> etag, const HeadCallback& on_head,
                                  const ChunkCallback& on_chunk) const = 0;

    // POST of a JSON body within 10 s; returns the status, the body is not read.
    virtual Result<std::uint16_t> post_json(std::string_view url, std::string_view body) const = 0;

    // POST of a JSON body with the caller's "X-Korvendil-" headers, within 20 s.
    // A refused header fails with unknown "en-tête refusé" before anything is sent.
    virtual Result<HttpResponse> post_with_headers(std::string_view url, std::span<const HttpHeader> headers,
                                                   std::string_view body, std::uint64_t limit) const = 0;
};

}  // namespace korvendil::net
