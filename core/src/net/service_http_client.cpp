/*
 * Implements the four service operations on top of run_exchange. Each first checks the address
 * against the base, then fills an ExchangeRequest whose handlers write into local variables, runs
 * it, and turns the outcome into a result. Nothing is stored in the object during a call; the
 * request only views the caller's address and body, which must stay valid until the call returns.
 * The operations that return a body share one bounded reader, while download passes its pieces
 * straight on.
 */
#include "net/service_http_client.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "errors/core_error.hpp"
#include "net/exchange.hpp"
#include "net/response_headers.hpp"
#include "net/service_url.hpp"

namespace korvendil::net {

namespace {

constexpr std::size_t kChunkSize = 262144;

CoreError too_large() { return errors::make_core_error(ErrorKind::server, "réponse trop volumineuse"); }

// A body kept whole, cut off after limit + 1 bytes.
struct BoundedBody {
    std::uint64_t limit;
    std::string bytes;
    bool over_limit = false;

    // Returns false once the body is too long and must not be called again after that, because
    // limit - bytes.size() would then wrap round. With limit 10 and 8 bytes held, a piece of 5 has
    // room 2, raised to 3: 11 bytes are held and the body is over the limit. A piece of 2 fills it
    // to exactly 10 and passes.
    bool take(std::string_view piece) {
        // Keeps at most limit + 1 bytes, without wrapping round at the largest limit.
        std::uint64_t room = limit - bytes.size();
        if (room < piece.size()) ++room;
        bytes.append(piece.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(room, piece.size()))));
        if (bytes.size() > limit) {
            over_limit = true;
            return false;
        }
        return true;
    }
};

// Whether an answer's ETag is kept for the next conditional request.
enum class Etag : bool { ignored, kept };

// Runs a request whose answer is read whole up to `limit`, as get and
// post_with_headers do; `context` names the request in a failure before the head.
Result<HttpResponse> fetch_bounded(const PlatformHttpClient& client, ExchangeRequest request,
                                   std::uint64_t limit, std::string_view context, Etag etag) {
    HttpResponse response;
    BoundedBody body{limit, {}};
    // The handlers capture locals by reference, which holds because the exchange has ended when
    // run_exchange returns.
    request.on_head = [&](std::uint16_t status, const HttpHeaders& headers) {
        response.status = status;
        if (etag == Etag::kept) response.etag = read_etag_header(headers);
        return HeadAction::read_body;
    };
    request.on_body = [&](std::string_view piece) { return body.take(piece); };
    if (auto failure = run_exchange(client, request)) {
        // Before the head the failure carries the caller's context; after it, the failure is a
        // broken read of the body, and the part already received is dropped.
        if (!failure->after_head) return fail(errors::http_error(context, failure->description));
        return fail(errors::network_io_error("lecture", failure->io_error));
    }
    // Stopping from a handler is not a failure for run_exchange, so the excess has to be checked
    // separately.
    if (body.over_limit) return fail(too_large());
    response.body = std::move(body.bytes);
    return response;
}

}  // namespace

ServiceHttpClient::ServiceHttpClient(std::shared_ptr<const PlatformHttpClient> client, std::string base)
    : client_(std::move(client)), base_(std::move(base)) {}

Result<HttpResponse> ServiceHttpClient::get(std::string_view url, std::optional<std::string_view> etag,
                                            std::uint64_t limit) const {
    TRY(check_service_url(base_, url));
    ExchangeRequest request;
    request.url = url;
    // The time-out covers the whole request, body included.
    request.timeout = client_->settings().get_timeout;
    if (etag) request.headers.push_back({"If-None-Match", std::string(*etag)});
    return fetch_bounded(*client_, std::move(request), limit, "requête", Etag::kept);
}

Result<void> ServiceHttpClient::download(std::string_view url, std::uint64_t offset,
                                         std::optional<std::string_view> etag, const HeadCallback& on_head,
                                         const ChunkCallback& on_chunk) const {
    TRY(check_service_url(base_, url));
    ExchangeRequest request;
    request.url = url;
    // From offset 0 the whole body is wanted, so neither header is sent and `etag` has no effect.
    // No overall time-out is set here, since a long download may go on as long as bytes keep
    // arriving.
    if (offset > 0) {
        request.headers.push_back({"Range", fmt::format("bytes={}-", offset)});
        if (etag) request.headers.push_back({"If-Range", std::string(*etag)});
    }

    // The handlers can only say stop, so the reason is kept here and read after the exchange.
    std::optional<CoreError> callback_error;
    bool caller_stopped = false;
    request.on_head = [&](std::uint16_t status, const HttpHeaders& headers) {
        DownloadHead head{status, read_content_length(headers), read_range_start(headers), read_etag_header(headers)};
        if (auto accepted = on_head(head); !accepted) {
            callback_error = std::move(accepted).error();
            return HeadAction::stop;
        }
        return HeadAction::read_body;
    };
    // Each read goes to the caller as it arrives (libcurl reads at most
    // 256 KiB at a time), so a pause is seen at once even on a slow link.
    request.on_body = [&](std::string_view piece) {
        // A piece of 600000 bytes would go out as 262144, 262144 and 75712. An empty piece never
        // reaches the caller.
        while (!piece.empty()) {
            auto chunk = piece.substr(0, kChunkSize);
            piece.remove_prefix(chunk.size());
            auto answer = on_chunk(chunk);
            if (!answer) {
                callback_error = std::move(answer).error();
                return false;
            }
            if (!*answer) {
                caller_stopped = true;
                return false;
            }
        }
        return true;
    };

    auto failure = run_exchange(*client_, request);
    // The order matters: a callback's own error goes before any transport failure, and a stop the
    // caller asked for counts as success. Only then is a failure reported, worded by whether the
    // head had already been handed over.
    if (callback_error) return fail(std::move(*callback_error));
    if (caller_stopped) return {};
    if (failure && !failure->after_head) return fail(errors::http_error("téléchargement", failure->description));
    if (failure) return fail(errors::network_io_error("connexion interrompue", failure->io_error));
    return {};
}

Result<std::uint16_t> ServiceHttpClient::post_json(std::string_view url, std::string_view body) const {
    TRY(check_service_url(base_, url));
    ExchangeRequest request;
    request.post = true;
    request.url = url;
    request.body = body;
    request.timeout = client_->settings().post_json_timeout;
    std::uint16_t status = 0;
    request.on_head = [&](std::uint16_t answered, const HttpHeaders&) {
        status = answered;
        return HeadAction::stop;  // the answer's body is of no use
    };
    request.on_body = [](std::string_view) { return false; };
    if (auto failure = run_exchange(*client_, request)) {
        // Reading ends at the head, so one context is enough and no separate body failure is told
        // apart.
        return fail(errors::http_error("statistiques", failure->description));
    }
    return status;
}

Result<HttpResponse> ServiceHttpClient::post_with_headers(std::string_view url, std::span<const HttpHeader> headers,
                                                          std::string_view body, std::uint64_t limit) const {
    TRY(check_service_url(base_, url));
    ExchangeRequest request;
    request.post = true;
    request.url = url;
    request.body = body;
    request.timeout = client_->settings().post_with_headers_timeout;
    for (const auto& header : headers) {
        // The checks run while the list is built, before the exchange starts, so one refused
        // header stops the whole request.
        TRY(check_request_header(header));
        request.headers.push_back(header);
    }
    return fetch_bounded(*client_, std::move(request), limit, "communauté", Etag::ignored);
}

}  // namespace korvendil::net
