// The transport towards the product's service: the process-wide HTTP client and
// the service base address, under which every request must lie.
#pragma once

#include <memory>
#include <string>

#include "net/http_client.hpp"
#include "net/platform_client.hpp"

namespace korvendil::net {

class ServiceHttpClient final : public HttpClient {
public:
    // `base`: scheme, authority and an optional path, without a trailing '/'.
    ServiceHttpClient(std::shared_ptr<const PlatformHttpClient> client, std::string base);

    Result<HttpResponse> get(std::string_view url, std::optional<std::string_view> etag,
                             std::uint64_t limit) const override;
    Result<void> download(std::string_view url, std::uint64_t offset, std::optional<std::string_view> etag,
                          const HeadCallback& on_head, const ChunkCallback& on_chunk) const override;
    Result<std::uint16_t> post_json(std::string_view url, std::string_view body) const override;
    Result<HttpResponse> post_with_headers(std::string_view url, std::span<const HttpHeader> headers,
                                           std::string_view body, std::uint64_t limit) const override;

    const std::string& base() const { return base_; }

private:
    std::shared_ptr<const PlatformHttpClient> client_;
    std::string base_;
};

}  // namespace korvendil::net
