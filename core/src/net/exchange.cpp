/*
 * Runs one HTTP request through libcurl and follows permitted redirects itself, one transfer per
 * hop on the same handle. The callbacks gather a head in a Hop, decide at its blank line whether
 * to redirect or pass it to the caller, then stream the body out. They end a transfer early by
 * returning a value libcurl treats as failure, so the flags in Hop are read before the result
 * code. A request has either a total time-out shared by its hops or a guard against stalls.
 */
#include "net/exchange.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "net/redirect.hpp"
#include "net/response_headers.hpp"
#include "net/service_url.hpp"

namespace korvendil::net {

namespace {

using errors::IoError;
using errors::IoErrorKind;
using Clock = std::chrono::steady_clock;

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// What one hop learns while libcurl reads its answer.
struct Hop {
    const ExchangeRequest* request = nullptr;
    const std::string* url = nullptr;
    const std::vector<std::string>* visited = nullptr;
    const std::string* origin = nullptr;
    std::uint16_t status = 0;
    HttpHeaders headers;
    // Set just before on_head is called. It separates head from body and trailers, and tells the
    // caller in a failure whether a head was delivered.
    bool head_done = false;
    // The caller asked to end the transfer, which counts as success although libcurl reports an
    // error.
    bool stopped = false;
    std::optional<std::string> redirect_to;
    // The stall guard of requests without a whole-request time-out.
    std::chrono::milliseconds stall_limit{0};
    // Starts with the hop, so each redirect gets a full stall window.
    Clock::time_point last_progress = Clock::now();
    curl_off_t bytes_seen = 0;
    bool stalled = false;
};

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

std::uint16_t parse_status_line(std::string_view line) {
    auto space = line.find(' ');
    // Needs three characters after the space: in "HTTP/1.1 404 Not Found" the space is at 8, and
    // positions 9 to 11 build 4, 40, 404. A malformed line gives 0.
    if (space == std::string_view::npos || line.size() < space + 4) return 0;
    std::uint16_t status = 0;
    for (std::size_t i = space + 1; i < space + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        status = static_cast<std::uint16_t>(status * 10 + (line[i] - '0'));
    }
    return status;
}

// Decides at the end of a head: follow a redirect, or hand the head over.
bool finish_head(Hop& hop) {
    if (is_redirect_status(hop.status)) {
        // A redirect with no location, an unresolvable one or one that is not permitted falls
        // through and is delivered to the caller as an ordinary answer, with its 3xx status.
        if (const auto* location = find_header(hop.headers, "location")) {
            auto target = resolve_location(*hop.url, *location);
            if (target && same_origin_redirect(*hop.visited, *target, *hop.origin) == RedirectDecision::follow) {
                hop.redirect_to = std::move(target);
                return false;  // the redirect's own body is not wanted
            }
        }
    }
    hop.head_done = true;
    if (hop.request->on_head(hop.status, hop.headers) == HeadAction::stop) {
        hop.stopped = true;
        return false;
    }
    return true;
}

std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    std::size_t total = size * count;
    std::string_view line(data, total);
    if (hop.head_done || line.empty()) return total;  // trailers of a chunked body
    if (line.starts_with("HTTP/")) {
        hop.status = parse_status_line(line);
        // Drops the headers of an earlier interim answer, so they do not mix with those of the
        // final one.
        hop.headers.clear();
    } else if (line == "\r\n" || line == "\n") {
        if (hop.status >= 100 && hop.status < 200) return total;  // an interim answer; the real one follows
        // Returning 0 for a non-empty line makes libcurl abort, which skips the body.
        if (!finish_head(hop)) return 0;
    } else if ((line.front() == ' ' || line.front() == '\t') && !hop.headers.empty()) {
        // A line starting with a blank continues the previous header, so its text is joined to
        // that value by one space.
        auto& value = hop.headers.back().value;
        value.push_back(' ');
        value.append(trim(line));
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        hop.headers.push_back({std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
    }
    return total;
}

std::size_t on_body_bytes(char* data, std::size_t size, std::size_t count, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    std::size_t total = size * count;
    if (!hop.head_done) return 0;
    // For an empty chunk 0 is the full count, so this is no abort; it only spares the caller an
    // empty call.
    if (total == 0) return 0;
    if (!hop.request->on_body(std::string_view(data, total))) {
        hop.stopped = true;
        return 0;
    }
    return total;
}

// Ends a transfer once no byte came or went for the stall limit; libcurl calls
// it at least once a second, also while it waits.
int on_progress(void* user, curl_off_t down_total, curl_off_t down_now, curl_off_t up_total, curl_off_t up_now) {
    (void)down_total;
    (void)up_total;
    auto& hop = *static_cast<Hop*>(user);
    auto now = Clock::now();
    // Sent and received bytes both count, so a slow upload is not taken for a stall.
    if (down_now + up_now != hop.bytes_seen) {
        hop.bytes_seen = down_now + up_now;
        hop.last_progress = now;
        return 0;
    }
    if (now - hop.last_progress < hop.stall_limit) return 0;
    // The non-zero return aborts the transfer; the flag lets run_exchange report a time-out
    // instead of a generic abort.
    hop.stalled = true;
    return 1;
}

IoError io_error_of(CURLcode code, long os_errno, const std::string& description) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: return IoError::of_kind(IoErrorKind::TimedOut, description);
        case CURLE_PARTIAL_FILE: return IoError::of_kind(IoErrorKind::UnexpectedEof, description);
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            // The system error number is more exact than libcurl's code, so it is preferred when
            // there is one.
            if (os_errno != 0) return IoError::from_errno(static_cast<int>(os_errno));
            return IoError::of_kind(IoErrorKind::Other, description);
        default: return IoError::of_kind(IoErrorKind::Other, description);
    }
}

Slist build_header_list(const ExchangeRequest& request, bool post) {
    curl_slist* list = nullptr;
    auto add = [&](const std::string& line) {
        // On failure curl_slist_append returns null and leaves the list intact; assigning that
        // null directly would leak what was built.
        if (auto* next = curl_slist_append(list, line.c_str())) list = next;
    };
    // No "Expect: 100-continue" wait before a large body.
    add("Expect:");
    if (post) add("Content-Type: application/json");
    for (const auto& header : request.headers) {
        // libcurl drops a header written "Name:" with nothing after it; "Name;" sends it empty.
        add(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
    }
    return Slist(list);
}

}  // namespace

std::optional<ExchangeFailure> run_exchange(const PlatformHttpClient& client, const ExchangeRequest& request) {
    // Declared before the handle, which may still write into it while it is cleaned up.
    char error_text[CURL_ERROR_SIZE];
    EasyHandle easy = client.open_handle();
    if (!easy) return ExchangeFailure{false, "Out of memory", IoError::of_kind(IoErrorKind::OutOfMemory)};
    CURL* h = easy.get();
    const auto& settings = client.settings();
    const auto start = Clock::now();

    std::vector<std::string> visited{std::string(request.url)};
    bool post = request.post;
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header_line);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body_bytes);
    // Without a total time-out the progress callback is the guard against a silent connection.
    // libcurl calls it only when NOPROGRESS is 0.
    if (!request.timeout) {
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
    }

    while (true) {
        Hop hop;
        hop.request = &request;
        // Points into the vector, which may move its strings when it grows. That is harmless
        // because the next address is added after the transfer and each turn makes a new Hop.
        hop.url = &visited.back();
        hop.visited = &visited;
        hop.origin = &settings.origin;
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &hop);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &hop);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &hop);
        hop.stall_limit = settings.stall_timeout;
        curl_easy_setopt(h, CURLOPT_URL, visited.back().c_str());
        if (post) {
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            // libcurl keeps this pointer without copying, so the body must outlive the transfer.
            // The explicit size lets it contain zero bytes.
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        } else {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        }
        // Rebuilt for each hop, since a POST turned into a GET must lose its content type. The
        // list has to live until the transfer ends.
        Slist headers = build_header_list(request, post);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        if (request.timeout) {
            auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
            // The hops share one budget: with 10000 ms allowed and 4000 spent, the next gets 6000.
            // The minimum is 1 because libcurl reads 0 as no time-out.
            auto left = std::max(*request.timeout - spent, std::chrono::milliseconds(1));
            curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        }
        // libcurl may fail without writing a text, and one from an earlier hop must not be
        // reported for this one.
        error_text[0] = '\0';

        CURLcode code = curl_easy_perform(h);

        // Tested before the result code, because stopping at the redirect's head makes libcurl
        // report an error.
        if (hop.redirect_to) {
            // 303 always, and 301 or 302 after a POST, continue as a GET without the body.
            if (hop.status == 303 || (post && (hop.status == 301 || hop.status == 302))) post = false;
            visited.push_back(std::move(*hop.redirect_to));
            continue;
        }
        if (hop.stopped || code == CURLE_OK) return std::nullopt;

        if (hop.stalled) {
            auto text = fmt::format("aucun octet reçu pendant {:g} s", static_cast<double>(settings.stall_timeout.count()) / 1000.0);
            return ExchangeFailure{hop.head_done, text, IoError::of_kind(IoErrorKind::TimedOut, text)};
        }
        std::string description = error_text[0] != '\0' ? std::string(error_text) : curl_easy_strerror(code);
        while (!description.empty() && (description.back() == '\n' || description.back() == '\r')) description.pop_back();
        // Done before the text is copied into either the failure or its I/O error, so both carry
        // the redacted form.
        description = redact_addresses(description);
        long os_errno = 0;
        curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno);
        return ExchangeFailure{hop.head_done, description, io_error_of(code, os_errno, description)};
    }
}

}  // namespace korvendil::net
