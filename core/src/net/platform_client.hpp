// The process-wide HTTP client on libcurl. It holds what requests share —
// DNS answers and TLS sessions — behind its own locks, so any number of
// threads may use it at once, each request on its own easy handle and its own
// connection.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include <curl/curl.h>

#include "errors/result.hpp"
#include "net/client_settings.hpp"

namespace korvendil::net {

struct EasyHandleDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyHandleDeleter>;

class PlatformHttpClient {
public:
    // Builds the client; a failure is network "client HTTP : …". Certificates
    // are checked against the system store, or, in tests only, against the one
    // authority in `test_ca_file`.
    static Result<std::shared_ptr<PlatformHttpClient>> create(
        HttpClientSettings settings, std::optional<std::filesystem::path> test_ca_file = std::nullopt);

    ~PlatformHttpClient();
    PlatformHttpClient(const PlatformHttpClient&) = delete;
    PlatformHttpClient& operator=(const PlatformHttpClient&) = delete;

    const HttpClientSettings& settings() const { return settings_; }

    // A new easy handle bound to the shared data, with the client-wide settings
    // (user agent, protocols, certificates, connect time-out, keep-alive, no
    // automatic redirects, no content decoding). Null when libcurl is out of memory.
    EasyHandle open_handle() const;

private:
    PlatformHttpClient(HttpClientSettings settings, std::optional<std::filesystem::path> test_ca_file);
    static void lock_shared(CURL*, curl_lock_data data, curl_lock_access, void* self);
    static void unlock_shared(CURL*, curl_lock_data data, void* self);

    HttpClientSettings settings_;
    std::optional<std::string> test_ca_file_;
    CURLSH* share_ = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
};

}  // namespace korvendil::net
