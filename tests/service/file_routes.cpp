// Files with entity tags, conditional requests and byte ranges.
#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "service/faults.hpp"
#include "service/route_table.hpp"

namespace korvendil::test_service {

namespace {

struct ByteRange {
    std::uint64_t first;
    // Empty for the open form "bytes=N-", which runs to the end of the file.
    std::optional<std::uint64_t> last;
};

// Accepts digits alone: a sign, a space, trailing text or a value over 64 bits gives nothing.
std::optional<std::uint64_t> parse_number(std::string_view text) {
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "bytes=N-" or "bytes=N-M"; other forms are answered as if there were no Range.
std::optional<ByteRange> parse_range(std::string_view value) {
    if (!value.starts_with("bytes=")) return std::nullopt;
    value.remove_prefix(6);
    auto dash = value.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    // A suffix form such as "bytes=-500" has no first number and stops here. A list such as
    // "bytes=0-1,5-9" fails below, as "1,5-9" is not a number.
    auto first = parse_number(value.substr(0, dash));
    if (!first) return std::nullopt;
    auto rest = value.substr(dash + 1);
    if (rest.empty()) return ByteRange{*first, std::nullopt};
    auto last = parse_number(rest);
    if (!last || *last < *first) return std::nullopt;
    return ByteRange{*first, last};
}

// Looks for the tag in a comma-separated header value. Tags are compared as exact text, quotes
// included, and a lone * matches whatever the tag is.
bool matches_any(std::string_view list, std::string_view etag) {
    while (!list.empty()) {
        auto comma = list.find(',');
        // Without a comma the count is npos, which takes the whole rest as the last item.
        auto item = list.substr(0, comma);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        if (item == "*" || item == etag) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

// The order of the checks matters: a missing file first, then If-None-Match, which wins over
// Range, then the range itself, and the whole file when no range is left.
void serve_file(const httplib::Request& request, httplib::Response& response, ServiceState& state,
                const FaultRule& rule) {
    auto file = state.find_file(request.matches[1]);
    if (!file) {
        response.status = rule.status.value_or(404);
        send_text_body(response, state, "introuvable", rule);
        return;
    }
    std::string etag = rule.etag.value_or(file->etag);
    // A tag set by the rule is sent even when empty; a file with no tag of its own gets no header.
    if (!etag.empty() || rule.etag) response.set_header("ETag", etag);

    if (request.has_header("If-None-Match") && matches_any(request.get_header_value("If-None-Match"), file->etag)) {
        response.status = rule.status.value_or(304);
        return;
    }

    std::optional<ByteRange> range;
    if (request.has_header("Range") && !rule.ignore_range) range = parse_range(request.get_header_value("Range"));
    // A Range counts only while the file is still the one the client names.
    if (range && request.has_header("If-Range") && request.get_header_value("If-Range") != file->etag) range.reset();

    if (range && range->first >= file->size) {
        response.status = rule.status.value_or(416);
        response.set_header("Content-Range", rule.content_range.value_or(fmt::format("bytes */{}", file->size)));
        return;
    }
    if (range) {
        // The end is inclusive and clamped to the file. With 1000 bytes, "bytes=200-" gives last
        // 999 and length 800, and "bytes=900-5000" gives 100 bytes.
        std::uint64_t last = std::min(range->last.value_or(file->size - 1), file->size - 1);
        response.status = rule.status.value_or(206);
        response.set_header("Content-Range",
                            rule.content_range.value_or(fmt::format("bytes {}-{}/{}", range->first, last, file->size)));
        send_file_body(response, state, file, range->first, last + 1 - range->first, rule);
        return;
    }
    response.status = rule.status.value_or(200);
    // On a whole-file answer this header comes from a rule alone.
    if (rule.content_range) response.set_header("Content-Range", *rule.content_range);
    send_file_body(response, state, file, 0, file->size, rule);
}

}  // namespace

void add_file_routes(RouteTable& table) { table.add("GET", "/files/([^/]+)", serve_file); }

}  // namespace korvendil::test_service
