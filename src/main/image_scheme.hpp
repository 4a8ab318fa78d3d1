// The image scheme "kvasset": the page asks for kvasset://localhost/<name>,
// where the name is the SHA-256 (64 lower-case hex digits) of an image's real
// address. It is answered from <cache>/images/<name>.img, or on a miss by
// fetching the address that the engine's catalogue, news or creator pages
// give for the name, storing the bytes and answering with them. Everything
// else answers 404 with an empty body.
//
// Each request runs on its own short-lived thread, so a slow fetch never
// blocks the main thread or other requests; concurrent misses for one name
// make one fetch and share its answer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "main/app_state.hpp"
#include "main/platform/page_response.hpp"
#include "main/platform/shell.hpp"

namespace korvendil::main {

// The largest fetched image; a longer reply is not served and not stored.
inline constexpr std::uint64_t kImageFetchLimit = 12582912;  // 12 MiB

// Exactly 64 characters of 0-9 and a-f.
bool is_image_name(std::string_view name);

// "image/png", "image/jpeg" or "image/webp" by the leading bytes, else
// "application/octet-stream".
std::string_view image_content_type(std::string_view body);

// 200 with the bytes, their content type, a one-year immutable cache header and nosniff.
platform::SchemeResponse image_response(std::string body);

class ImageScheme : public std::enable_shared_from_this<ImageScheme> {
public:
    // `app_state` gives the registered `AppState`, or null before the setup step registered it.
    explicit ImageScheme(std::function<std::shared_ptr<AppState>()> app_state);

    // The answer for one name, blocking: cache file, then lookup and fetch.
    platform::SchemeResponse serve_cached_image(std::string_view name);

    // Takes the name from the request path (leading '/' removed) and answers
    // through `respond` from a new thread; returns at once. When no thread can
    // be started the request is answered 404 at once.
    void start_request(std::string path, std::function<void(platform::SchemeResponse)> respond);

    // The shell's asynchronous scheme handler over this scheme.
    platform::AsyncSchemeHandler handler();

private:
    struct Fetch {
        bool done = false;
        std::optional<std::string> body;
        std::condition_variable finished;
    };

    std::optional<std::string> fetch_once(const AppState& app, const std::string& name);
    std::optional<std::string> fetch_and_store(const AppState& app, const std::string& name);

    std::function<std::shared_ptr<AppState>()> app_state_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Fetch>> fetches_;  // misses being fetched, by name
};

}  // namespace korvendil::main
