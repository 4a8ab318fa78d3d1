/*
 * Turns a FaultRule into a misbehaving body. rule_for_request builds the rule, send_text_body
 * wraps its text as a file for send_file_body, and that hands a BodyWriter to the HTTP library,
 * which calls it for piece after piece until the body is complete or a call returns false. Neither
 * sender sets the status, so the caller must.
 */
#include "service/faults.hpp"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace korvendil::test_service {

namespace {

constexpr std::uint64_t kPiece = 256 * 1024;

// Throws when the text does not start with a number or the number does not fit in 64 bits.
std::uint64_t number(const std::string& text) { return std::stoull(text); }

// Writes the body piece by piece; shared by the answers with and without a length.
struct BodyWriter {
    std::shared_ptr<const ServedFile> file;
    // Not owned: the state must outlive the answer.
    const ServiceState* state;
    std::uint64_t offset;
    std::uint64_t length;
    // A copy, since the handler's rule may be gone when the pieces are written.
    FaultRule rule;
    // Makes the stall happen once; without it each later piece would stall again.
    bool stalled = false;
    std::vector<char> piece;  // reused: one allocation per answer

    // Writes the next piece from body position `sent`; false ends the connection.
    bool write_next(std::uint64_t sent, httplib::DataSink& sink) {
        if (state->stopping) return false;
        // Leaving here at the cut also keeps the subtraction that caps the piece below from
        // wrapping. With cut=100, the first piece is 100 bytes and the next call ends the
        // connection.
        if (rule.cut_after && sent >= *rule.cut_after) return false;
        if (rule.stall_after && !stalled && sent >= *rule.stall_after) {
            stalled = true;
            pause_unless_stopping(*state, rule.stall_ms);
            if (state->stopping) return false;
        }
        std::uint64_t total = length + rule.extra_bytes;
        // For length 300000 and 10 extra bytes, the first piece is 262144 bytes; the second finds
        // 37856 announced bytes left and grows to 37866.
        std::uint64_t n = std::min(kPiece, total - sent);
        // Extra bytes ride along with the last announced piece: the server asks
        // for nothing once the announced length went out.
        if (rule.extra_bytes > 0 && length - std::min(sent, length) <= kPiece) n = total - sent;
        if (rule.drip_bytes > 0) n = std::min(n, rule.drip_bytes);
        // A trickle, not a stall: the client's stall guard must not end the answer.
        if (rule.hold && state->holding && sent > 0) n = std::min<std::uint64_t>(n, 1);
        if (rule.cut_after) n = std::min(n, *rule.cut_after - sent);
        // While the stall is still to come, sent is below stall_after, so the piece stops exactly
        // where the pause must begin.
        if (rule.stall_after && !stalled) n = std::min(n, *rule.stall_after - sent);
        piece.resize(static_cast<std::size_t>(n));
        // Bytes past the announced length do not exist in the file: only the real part is read and
        // the rest is filled with X.
        std::uint64_t real = sent < length ? std::min(n, length - sent) : 0;
        file->read(offset + sent, piece.data(), static_cast<std::size_t>(real));
        std::fill(piece.begin() + static_cast<std::ptrdiff_t>(real), piece.end(), 'X');
        if (!sink.write(piece.data(), piece.size())) return false;
        if (rule.drip_ms > 0) pause_unless_stopping(*state, rule.drip_ms);
        return true;
    }
};

}  // namespace

// Works on a copy, so a query changes this one request and not the stored rule. Flags count by
// presence: norange=0 also ignores the range.
FaultRule rule_for_request(const ServiceState& state, const httplib::Request& request) {
    FaultRule rule = state.rule_for(request.path);
    auto has = [&](const char* key) { return request.has_param(key); };
    auto text = [&](const char* key) { return request.get_param_value(key); };
    if (has("status")) rule.status = static_cast<int>(number(text("status")));
    if (has("cut")) rule.cut_after = number(text("cut"));
    if (has("norange")) rule.ignore_range = true;
    if (has("crange")) rule.content_range = text("crange");
    if (has("stall_head")) rule.stall_before_head_ms = static_cast<int>(number(text("stall_head")));
    if (has("stall_after")) rule.stall_after = number(text("stall_after"));
    if (has("stall_ms")) rule.stall_ms = static_cast<int>(number(text("stall_ms")));
    if (has("drip_bytes")) rule.drip_bytes = number(text("drip_bytes"));
    if (has("drip_ms")) rule.drip_ms = static_cast<int>(number(text("drip_ms")));
    if (has("extra")) rule.extra_bytes = number(text("extra"));
    if (has("chunked")) rule.chunked = true;
    if (has("etag")) rule.etag = text("etag");
    if (has("location")) rule.location = text("location");
    if (has("redirect_status")) rule.redirect_status = static_cast<int>(number(text("redirect_status")));
    return rule;
}

void pause_unless_stopping(const ServiceState& state, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Sleeping in 5 ms steps lets a stop be noticed quickly. A pause of 12 ms takes three steps,
    // about 15 ms; zero returns at once.
    while (!state.stopping && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void send_file_body(httplib::Response& response, const ServiceState& state, std::shared_ptr<const ServedFile> file,
                    std::uint64_t offset, std::uint64_t length, const FaultRule& rule) {
    // Shared because the library calls the provider after this function returns, and copies of the
    // lambda must see the same stalled flag and buffer.
    auto writer = std::make_shared<BodyWriter>(BodyWriter{std::move(file), &state, offset, length, rule});
    const char* type = "application/octet-stream";
    std::uint64_t total = length + rule.extra_bytes;
    if (rule.chunked) {
        response.set_chunked_content_provider(type, [writer, total](std::size_t sent, httplib::DataSink& sink) {
            // A chunked body has no announced length, so its end, extra bytes included, must be
            // signalled here.
            if (sent >= total) {
                sink.done();
                return true;
            }
            return writer->write_next(sent, sink);
        });
        return;
    }
    if (length == 0 && total == 0) {
        response.set_content("", type);
        return;
    }
    response.set_content_provider(static_cast<std::size_t>(length), type,
                                  [writer](std::size_t sent, std::size_t, httplib::DataSink& sink) {
                                      return writer->write_next(sent, sink);
                                  });
}

void send_text_body(httplib::Response& response, const ServiceState& state, std::string body, const FaultRule& rule) {
    auto file = std::make_shared<ServedFile>();
    file->size = body.size();
    file->bytes = std::move(body);
    // Read before the call, whose arguments move the pointer away.
    std::uint64_t size = file->size;
    send_file_body(response, state, std::move(file), 0, size, rule);
}

}  // namespace korvendil::test_service
