// What the routes of the test service share: the files it serves, the fault
// rules a test set per path, and the log of the requests it received.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvendil::test_service {

// How one answer misbehaves. Set per path by a test (`set_rule`), or per
// request through query parameters (see faults.hpp), which win.
struct FaultRule {
    std::optional<int> status;                 // answer this status instead
    std::optional<std::uint64_t> cut_after;    // close the connection after this many body bytes
    bool ignore_range = false;                 // answer 200 and the whole file to a Range
    std::optional<std::string> content_range;  // sent in place of the true Content-Range
    int stall_before_head_ms = 0;              // wait this long before answering
    std::optional<std::uint64_t> stall_after;  // body bytes sent before a stall of stall_ms
    int stall_ms = 0;
    std::uint64_t drip_bytes = 0;              // send the body in pieces this small,
    int drip_ms = 0;                           // with this pause between them
    std::uint64_t extra_bytes = 0;             // bytes sent beyond the announced length
    bool chunked = false;                      // no Content-Length
    std::optional<std::string> etag;           // ETag header value sent instead of the file's
    std::optional<std::string> location;       // answer a redirect to this address
    int redirect_status = 302;
    bool hold = false;                         // while the service holds answers (`holding`),
                                               // one byte each drip after the first piece
};

// A served file: bytes held in memory, or a generated pattern of any size.
struct ServedFile {
    std::string etag;  // the ETag header value, quotes included
    std::uint64_t size = 0;
    std::string bytes;  // empty for a generated file
    bool generated = false;

    // Copies bytes [offset, offset + n) into `out`.
    void read(std::uint64_t offset, char* out, std::size_t n) const;
};

// The byte at `offset` of a generated file.
char generated_byte(std::uint64_t offset);

// A route's scripted answer, set per path by a test (`set_reply`): the status,
// the body and extra headers it sends in place of the route's own answer.
struct ScriptedReply {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string target;  // path and query as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header of that name (without regard to case).
    std::optional<std::string> header(std::string_view name) const;
};

class ServiceState {
public:
    void add_file(const std::string& name, std::shared_ptr<const ServedFile> file);
    std::shared_ptr<const ServedFile> find_file(const std::string& name) const;

    void set_rule(const std::string& path, FaultRule rule);
    void clear_rules();
    FaultRule rule_for(const std::string& path) const;

    void set_reply(const std::string& path, ScriptedReply reply);
    void clear_replies();
    std::optional<ScriptedReply> reply_for(const std::string& path) const;

    void record(RecordedRequest request);
    std::vector<RecordedRequest> requests() const;
    void clear_requests();

    // Set when the service stops, so that stalled answers end at once.
    std::atomic<bool> stopping{false};
    // While set, the answers whose rule holds barely move: a test keeps a
    // download under way as long as it needs, then lets it finish.
    std::atomic<bool> holding{false};
    int port = 0;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const ServedFile>> files_;
    std::map<std::string, FaultRule> rules_;
    std::map<std::string, ScriptedReply> replies_;
    std::vector<RecordedRequest> requests_;
};

}  // namespace korvendil::test_service
