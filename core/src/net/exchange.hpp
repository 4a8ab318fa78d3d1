// One request of the transport on its own easy handle: the hops of its
// redirects, the time-outs, and the hand-over of the final response head and
// body to the operation that asked for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/io_error.hpp"
#include "net/http_client.hpp"
#include "net/platform_client.hpp"

namespace korvendil::net {

enum class HeadAction { read_body, stop };

struct ExchangeRequest {
    bool post = false;
    std::string_view url;
    HttpHeaders headers;    // sent on every hop, in order, after Content-Type
    std::string_view body;  // POST only; dropped when a redirect turns it into a GET
    // The whole request, every hop included. Without one the request only
    // fails when no byte arrives for the client's stall time-out.
    std::optional<std::chrono::milliseconds> timeout;
    // The final response head (a redirect that is not followed is final).
    std::function<HeadAction(std::uint16_t status, const HttpHeaders& headers)> on_head;
    // Body bytes in order; false stops reading.
    std::function<bool(std::string_view bytes)> on_body;
};

struct ExchangeFailure {
    bool after_head = false;   // the final response head had been handed over
    std::string description;   // the client's own text, without any query or user information
    errors::IoError io_error;  // the same failure as an I/O error, for a failed body read
};

// Runs the request. Nothing when it ended, completely or because a handler
// stopped it; else the failure.
std::optional<ExchangeFailure> run_exchange(const PlatformHttpClient& client, const ExchangeRequest& request);

}  // namespace korvendil::net
