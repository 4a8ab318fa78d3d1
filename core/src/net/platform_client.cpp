/*
 * Sets up libcurl for the process, builds one share object per client and opens easy handles bound
 * to it. The global set-up comes before the share, and the client is given out only when each
 * share option was accepted. Afterwards opening a handle only reads the client's state, while
 * libcurl reaches the mutexes through the two lock callbacks.
 */
#include "net/platform_client.hpp"


#include "errors/core_error.hpp"

namespace korvendil::net {

namespace {

// libcurl's global state must be set up once, before any handle exists.
CURLcode init_curl_once() {
    // The first caller runs the set-up while other threads wait; a failure is kept too, so later
    // calls return the same code without a new attempt.
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    return code;
}

// Large reads: downloads hand out pieces of up to 256 KiB.
constexpr long kReceiveBuffer = 256 * 1024;

}  // namespace

PlatformHttpClient::PlatformHttpClient(HttpClientSettings settings, std::optional<std::filesystem::path> test_ca_file)
    : settings_(std::move(settings)) {
    if (test_ca_file) test_ca_file_ = test_ca_file->string();
}

Result<std::shared_ptr<PlatformHttpClient>> PlatformHttpClient::create(HttpClientSettings settings,
                                                                       std::optional<std::filesystem::path> test_ca_file) {
    if (auto code = init_curl_once(); code != CURLE_OK) {
        return fail(errors::http_error("client HTTP", curl_easy_strerror(code)));
    }
    std::shared_ptr<PlatformHttpClient> client(new PlatformHttpClient(std::move(settings), std::move(test_ca_file)));
    client->share_ = curl_share_init();
    if (client->share_ == nullptr) return fail(errors::http_error("client HTTP", "Out of memory"));
    CURLSHcode code = CURLSHE_OK;
    // Keeps the first error: the options after it are skipped, so one check below covers them all.
    // An early return drops the client, whose destructor releases the share.
    auto set = [&](CURLSHoption option, auto value) {
        if (code == CURLSHE_OK) code = curl_share_setopt(client->share_, option, value);
    };
    set(CURLSHOPT_LOCKFUNC, &PlatformHttpClient::lock_shared);
    set(CURLSHOPT_UNLOCKFUNC, &PlatformHttpClient::unlock_shared);
    set(CURLSHOPT_USERDATA, static_cast<void*>(client.get()));
    // Connections stay with their own request: libcurl does not support one
    // connection cache shared by concurrent threads. TLS session resumption
    // keeps the new connections cheap.
    set(CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    set(CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    if (code != CURLSHE_OK) return fail(errors::http_error("client HTTP", curl_share_strerror(code)));
    return client;
}

PlatformHttpClient::~PlatformHttpClient() {
    // libcurl refuses to clean up a share that easy handles still use, so those handles must be
    // gone first. The mutexes are destroyed after this body and still serve the callbacks here.
    if (share_ != nullptr) curl_share_cleanup(share_);
}

void PlatformHttpClient::lock_shared(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    // One mutex for each kind of data, so a DNS lookup does not wait for a TLS session lookup.
    // Read access locks exclusively as well.
    static_cast<PlatformHttpClient*>(self)->locks_.at(static_cast<std::size_t>(data)).lock();
}

void PlatformHttpClient::unlock_shared(CURL*, curl_lock_data data, void* self) {
    static_cast<PlatformHttpClient*>(self)->locks_.at(static_cast<std::size_t>(data)).unlock();
}

EasyHandle PlatformHttpClient::open_handle() const {
    EasyHandle easy(curl_easy_init());
    if (!easy) return easy;
    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_SHARE, share_);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, settings_.user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, settings_.https_only ? "https" : "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Through a proxy, the answer to CONNECT is not the service's answer.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // The body arrives as it was encoded, so its byte count agrees with Content-Length and range
    // offsets; chunked framing is still removed.
    curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(h, CURLOPT_HTTP_TRANSFER_DECODING, 1L);
    // The counts are passed on unconverted: libcurl takes this one in milliseconds and the
    // keep-alive times in seconds.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, static_cast<long>(settings_.keepalive.count()));
    curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, static_cast<long>(settings_.keepalive.count()));
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (test_ca_file_) {
        curl_easy_setopt(h, CURLOPT_CAINFO, test_ca_file_->c_str());
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
    return easy;
}

}  // namespace korvendil::net
