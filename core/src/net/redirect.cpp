/*
 * Decides what a redirect response leads to: whether its status redirects, which full address its
 * Location means, and whether that address may be followed. The functions keep no state; the
 * caller supplies the addresses visited so far.
 */
#include "net/redirect.hpp"

#include <memory>

#include <curl/curl.h>

namespace korvendil::net {

bool is_redirect_status(std::uint16_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<std::string> resolve_location(std::string_view current_url, std::string_view location) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    if (!url) return std::nullopt;
    // libcurl needs terminated strings, which a string_view does not promise.
    std::string current(current_url);
    std::string target(location);
    if (curl_url_set(url.get(), CURLUPART_URL, current.c_str(), 0) != CURLUE_OK) return std::nullopt;
    // A relative reference is resolved against the address already set.
    if (curl_url_set(url.get(), CURLUPART_URL, target.c_str(), 0) != CURLUE_OK) return std::nullopt;
    char* full = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &full, 0) != CURLUE_OK) return std::nullopt;
    std::string result(full);
    curl_free(full);
    return result;
}

RedirectDecision same_origin_redirect(std::span<const std::string> visited, std::string_view target,
                                      std::string_view origin) {
    // With 4 addresses visited a fifth may follow; with 5 the answer is stop.
    if (visited.size() > 4) return RedirectDecision::stop;
    // The slash must come right after the origin, otherwise a longer host name or port beginning
    // with the same text would match.
    if (target.size() > origin.size() && target.starts_with(origin) && target[origin.size()] == '/') {
        return RedirectDecision::follow;
    }
    return RedirectDecision::stop;
}

}  // namespace korvendil::net
