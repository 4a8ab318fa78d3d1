/*
 * Checks how single header fields are read from a response, and which extra fields a request may
 * carry. The readers return nullopt when a field is absent or breaks their rules, so a caller
 * cannot tell these two apart; the request check returns an error instead.
 */
#include "net/response_headers.hpp"

#include <gtest/gtest.h>

namespace korvendil::net {
namespace {

// The unrelated field in front makes the readers search the list rather than take its first entry.
HttpHeaders one(const char* name, std::string value) { return {{"Date", "x"}, {name, std::move(value)}}; }

TEST(ReadEtagHeader, KeepsPlainValuesOnly) {
    EXPECT_EQ(read_etag_header(one("ETag", "\"abc\"")), "\"abc\"");
    EXPECT_EQ(read_etag_header(one("etag", "W/\"a\tb\"")), "W/\"a\tb\"");
    // A field that is present but empty gives an empty string, which differs from the nullopt of a
    // missing one. Tabs pass, while other control characters, DEL and bytes above 0x7F make the
    // value unusable.
    EXPECT_EQ(read_etag_header(one("ETAG", "")), "");
    EXPECT_EQ(read_etag_header(one("ETag", "\"caf\xc3\xa9\"")), std::nullopt);
    EXPECT_EQ(read_etag_header(one("ETag", "a\x7f")), std::nullopt);
    EXPECT_EQ(read_etag_header(one("ETag", "a\x01")), std::nullopt);
    EXPECT_EQ(read_etag_header(one("X-ETag", "\"abc\"")), std::nullopt);
}

TEST(ReadRangeStart, ReadsTheFirstBytePosition) {
    // The start is the number between "bytes " and the first '-', or the end of the text: "bytes
    // 1048576-2097151/2097152" gives 1048576. The unit is case-sensitive, with exactly one space
    // after it. One '+' is allowed before the digits. The largest 64-bit value passes, and one
    // more gives nullopt instead of wrapping round.
    struct Case {
        std::string value;
        std::optional<std::uint64_t> start;
    } cases[] = {
        {"bytes 1048576-2097151/2097152", 1048576},
        {"bytes 0-99/100", 0},
        {"bytes 100", 100},
        {"bytes +7-9/10", 7},
        {"bytes 18446744073709551615-", 18446744073709551615u},
        {"bytes */2097152", std::nullopt},
        {"bytes=0-99/100", std::nullopt},
        {"Bytes 0-99/100", std::nullopt},
        {"bytes  0-99/100", std::nullopt},
        {"bytes 0 -99/100", std::nullopt},
        {"bytes ++1-2/3", std::nullopt},
        {"bytes +-2/3", std::nullopt},
        {"bytes -2/3", std::nullopt},
        {"bytes 18446744073709551616-", std::nullopt},
        {"bytes 1\xc3\xa9-2/3", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(read_range_start(one("Content-Range", c.value)), c.start) << c.value;
    EXPECT_EQ(read_range_start({}), std::nullopt);
}

TEST(ReadContentLength, OnlyAnExactLength) {
    EXPECT_EQ(read_content_length(one("Content-Length", "42")), 42u);
    EXPECT_EQ(read_content_length(one("content-length", "0")), 0u);
    // Stricter than the range reader, which takes a leading '+'.
    EXPECT_EQ(read_content_length(one("Content-Length", "+42")), std::nullopt);
    EXPECT_EQ(read_content_length(one("Content-Length", "4 2")), std::nullopt);
    // With a transfer encoding the body is framed by its chunks, so the stated length must not be
    // relied on.
    HttpHeaders chunked{{"Content-Length", "42"}, {"Transfer-Encoding", "chunked"}};
    EXPECT_EQ(read_content_length(chunked), std::nullopt);
}

TEST(CheckRequestHeader, FollowsThePrefixAndValueRules) {
    // The prefix alone is a valid name, and the value may be empty or hold bytes above 0x7F.
    const HttpHeader accepted[] = {
        {"X-Korvendil-Presence", "abc"}, {"X-Korvendil-", ""}, {"X-Korvendil-Community", "caf\xc3\xa9"},
    };
    for (const auto& header : accepted) EXPECT_TRUE(check_request_header(header).has_value()) << header.name;
    // The prefix is compared with its exact case, unlike the response names above. A line break in
    // a value would start a new header line, and a space or colon would spoil the name, so these
    // are refused along with tabs and DEL.
    const HttpHeader refused[] = {
        {"x-korvendil-presence", "a"}, {"X-Korvendil", "a"}, {"X-KORVENDIL-A", "a"}, {"X-Korvendil-A", "a\tb"},
        {"X-Korvendil-A", "a\nb"}, {"X-Korvendil-A", "a\rb"}, {"X-Korvendil-A", "\x7f"}, {"X-Korvendil-A B", "a"},
        {"X-Korvendil-A:", "a"},
    };
    for (const auto& header : refused) {
        EXPECT_EQ(check_request_header(header).error(), (CoreError{"en-tête refusé", ErrorKind::unknown})) << header.name;
    }
}

}  // namespace
}  // namespace korvendil::net
