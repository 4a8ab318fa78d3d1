/*
 * Checks how the HTTP client streams a file to its caller, against a local test service whose
 * query strings make it cut, stall, slow down or alter an answer. A download hands over the
 * response head first, then the body in pieces, and either callback can end it. Most tests go
 * through one helper that accepts everything and keeps it, then compare the head, the bytes and
 * the request the service saw. The tests that stop or refuse a transfer pass callbacks of their
 * own.
 */
#include "net/transport_fixture.hpp"

namespace korvendil::net {
namespace {

// What one download handed to its callbacks.
struct Received {
    // A list and not a single head, so that a test can prove the head callback ran exactly once.
    std::vector<DownloadHead> heads;
    std::string body;
    std::vector<std::size_t> chunk_sizes;
};

// Letters advance by 7 and shift by one more every 251 bytes, so a body taken from the wrong
// offset rarely matches. Byte 0 is 'a', byte 1 is 'h', and byte 251 is 'q' where the plain step of
// 7 would give 'p'.
std::string file_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return bytes;
}

// Accepts any head, whatever its status, and asks for more after each piece. Bytes are appended to
// what `into` already holds, so each download needs a fresh one.
Result<void> fetch(const ServiceHttpClient& client, const std::string& address, std::uint64_t offset,
                   std::optional<std::string_view> etag, Received& into) {
    return client.download(
        address, offset, etag,
        [&](const DownloadHead& head) -> Result<void> {
            into.heads.push_back(head);
            return {};
        },
        [&](std::string_view bytes) -> Result<bool> {
            into.body.append(bytes);
            into.chunk_sizes.push_back(bytes.size());
            return true;
        });
}

class DownloadTest : public TransportTest {
protected:
    // The base SetUp comes first, before the service is used. The inner quotes are part of the
    // tag, as HTTP entity tags require.
    void SetUp() override {
        TransportTest::SetUp();
        service().add_file("game.zip", content_, "\"r1\"");
    }
    const std::string content_ = file_bytes(1000000);
};

// At offset 0 there is nothing to resume, so the tag given here must not produce an If-Range
// header.
TEST_F(DownloadTest, FromTheStartSendsNoRangeEvenWithATagAndStreamsInBoundedChunks) {
    auto client = make_client();
    Received got;

    auto result = fetch(client, url("/files/game.zip"), 0, "\"r1\"", got);

    ASSERT_TRUE(result.has_value()) << result.error().message;
    ASSERT_EQ(got.heads.size(), 1u);
    EXPECT_EQ(got.heads[0].status, 200);
    EXPECT_EQ(got.heads[0].content_length, 1000000u);
    EXPECT_EQ(got.heads[0].range_start, std::nullopt);
    EXPECT_EQ(got.heads[0].etag, "\"r1\"");
    EXPECT_TRUE(got.body == content_);
    // The bound is 256 KiB, so the 1,000,000 bytes need at least four pieces.
    for (auto size : got.chunk_sizes) EXPECT_LE(size, 262144u);
    auto sent = service().requests().at(0);
    EXPECT_FALSE(sent.header("Range"));
    EXPECT_FALSE(sent.header("If-Range"));
    EXPECT_FALSE(sent.header("Accept-Encoding"));
}

// Each row pairs a resume request with an answer. The client reports status and range start as
// they came and succeeds in every row, even when the server restarts from 0 or names another
// range; deciding whether the bytes fit the part on disk is left to the caller.
TEST_F(DownloadTest, ResumeBranches) {
    struct Case {
        const char* name;
        const char* query;
        std::uint64_t offset;
        std::optional<std::string_view> etag;
        const char* range_sent;
        std::optional<std::string> if_range_sent;
        int status;
        std::optional<std::uint64_t> range_start;
        // Where the body received starts in the file, which also gives its length: from 700000,
        // 300000 bytes remain. In the "206 elsewhere" row it is 300 although the header claims 0.
        std::uint64_t body_from;
    } cases[] = {
        {"offset without tag", "", 5, std::nullopt, "bytes=5-", std::nullopt, 206, 5, 5},
        {"offset with the current tag", "", 700000, "\"r1\"", "bytes=700000-", "\"r1\"", 206, 700000, 700000},
        {"offset with a stale tag", "", 700000, "\"r0\"", "bytes=700000-", "\"r0\"", 200, std::nullopt, 0},
        {"server ignores the range", "?norange=1", 300, std::nullopt, "bytes=300-", std::nullopt, 200, std::nullopt, 0},
        {"206 elsewhere", "?crange=bytes%200-999999/1000000", 300, std::nullopt, "bytes=300-", std::nullopt, 206, 0, 300},
        {"unparsable range", "?crange=bytes%20*/1000000", 300, std::nullopt, "bytes=300-", std::nullopt, 206, std::nullopt, 300},
        {"past the end", "", 1000000, "\"r1\"", "bytes=1000000-", "\"r1\"", 416, std::nullopt, 1000000},
    };
    auto client = make_client();
    for (const auto& c : cases) {
        // Makes at(0) below the request of this row and not that of the first.
        service().clear_requests();
        Received got;

        auto result = fetch(client, url(std::string("/files/game.zip") + c.query), c.offset, c.etag, got);

        ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().message;
        ASSERT_EQ(got.heads.size(), 1u) << c.name;
        EXPECT_EQ(got.heads[0].status, c.status) << c.name;
        EXPECT_EQ(got.heads[0].range_start, c.range_start) << c.name;
        // Offset 1000000 is one past the last byte, so a 416 brings no part of the file to
        // compare.
        if (c.status != 416) {
            EXPECT_EQ(got.heads[0].content_length, 1000000 - c.body_from) << c.name;
            EXPECT_TRUE(got.body == content_.substr(c.body_from)) << c.name;
        }
        auto sent = service().requests().at(0);
        EXPECT_EQ(sent.header("Range"), c.range_sent) << c.name;
        EXPECT_EQ(sent.header("If-Range"), c.if_range_sent) << c.name;
    }
}

// A missing length reaches the caller as an empty optional, not as 0, and the body still arrives
// whole.
TEST_F(DownloadTest, AChunkedAnswerHasNoLength) {
    auto client = make_client();
    Received got;

    auto result = fetch(client, url("/files/game.zip?chunked=1"), 0, std::nullopt, got);

    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(got.heads.at(0).content_length, std::nullopt);
    EXPECT_TRUE(got.body == content_);
}

// Covers the three ways a callback can end a download: an error from the head, an error from a
// piece, and a piece that returns false. Only the first two make the download fail.
TEST_F(DownloadTest, CallbacksDecideAndTheirErrorsComeBackUnchanged) {
    auto client = make_client();
    const CoreError disk_full{"écriture : StorageFull", ErrorKind::disk_space};
    int chunks = 0;

    auto head_error = client.download(
        url("/files/game.zip"), 0, std::nullopt, [&](const DownloadHead&) -> Result<void> { return fail(disk_full); },
        [&](std::string_view) -> Result<bool> { ++chunks; return true; });
    auto chunk_error = client.download(
        url("/files/game.zip"), 0, std::nullopt, [](const DownloadHead&) -> Result<void> { return {}; },
        [&](std::string_view) -> Result<bool> { return fail(disk_full); });
    std::size_t before_stop = 0;
    int stop_calls = 0;
    // A requested stop counts as success, so the result alone does not tell a caller that the body
    // is incomplete.
    auto stopped = client.download(
        url("/files/game.zip"), 0, std::nullopt, [](const DownloadHead&) -> Result<void> { return {}; },
        [&](std::string_view bytes) -> Result<bool> {
            ++stop_calls;
            before_stop += bytes.size();
            return false;
        });

    EXPECT_EQ(head_error.error(), disk_full);
    // The head's refusal comes before any body byte is handed over.
    EXPECT_EQ(chunks, 0);
    EXPECT_EQ(chunk_error.error(), disk_full);
    EXPECT_TRUE(stopped.has_value());
    EXPECT_EQ(stop_calls, 1);
    EXPECT_GT(before_stop, 0u);
}

TEST_F(DownloadTest, PiecesReachTheCallerAsTheyArrive) {
    auto client = make_client();
    std::vector<std::size_t> sizes;

    // 1000 bytes every 30 ms: gathering 256 KiB would take eight seconds, and a
    // pause would wait for it.
    auto result = client.download(
        url("/files/game.zip?drip_bytes=1000&drip_ms=30"), 0, std::nullopt,
        [](const DownloadHead&) -> Result<void> { return {}; },
        [&](std::string_view bytes) -> Result<bool> {
            sizes.push_back(bytes.size());
            // Stopping at the first piece also spares the test the rest of the file, which would
            // take 30 s at this pace.
            return false;
        });

    ASSERT_TRUE(result.has_value()) << result.error().message;
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_GT(sizes[0], 0u);
    EXPECT_LE(sizes[0], 1000u);
}

// The length is known and is 0 here, unlike the chunked answer, and the piece callback is never
// called with an empty view.
TEST_F(DownloadTest, AnEmptyBodyCallsNoChunk) {
    service().add_file("empty", "", "\"e\"");
    auto client = make_client();
    Received got;

    auto result = fetch(client, url("/files/empty"), 0, std::nullopt, got);

    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(got.heads.at(0).content_length, 0u);
    EXPECT_TRUE(got.chunk_sizes.empty());
}

// The error comes only after all 300000 bytes were delivered, more than one full piece, so a
// caller that stored them can resume from there.
TEST_F(DownloadTest, ACutConnectionFailsAfterHandingOverTheBytesRead) {
    auto client = make_client();
    Received got;

    auto result = fetch(client, url("/files/game.zip?cut=300000"), 0, std::nullopt, got);

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ErrorKind::network);
    EXPECT_TRUE(result.error().message.starts_with("connexion interrompue : ")) << result.error().message;
    EXPECT_TRUE(got.body == content_.substr(0, 300000)) << got.body.size();
}

// The server stays silent for 5 s, well beyond the limit. The 1000 bytes sent before the silence
// still reach the caller.
TEST_F(DownloadTest, AStalledBodyFailsAfterTheStallTimeOut) {
    auto client = make_client();  // stall time-out 1 s
    Received got;

    auto result = fetch(client, url("/files/game.zip?stall_after=1000&stall_ms=5000"), 0, std::nullopt, got);

    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().message.starts_with("connexion interrompue : ")) << result.error().message;
    EXPECT_EQ(got.body.size(), 1000u);
}

// When the silence comes before the head, the message has the prefix of a failed request and not
// that of a broken connection, and no callback has run.
TEST_F(DownloadTest, AStalledHeadFailsAsARequestFailure) {
    auto client = make_client();
    Received got;

    auto result = fetch(client, url("/files/game.zip?stall_head=5000"), 0, std::nullopt, got);

    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().message.starts_with("téléchargement : ")) << result.error().message;
    EXPECT_TRUE(got.heads.empty());
}

TEST_F(DownloadTest, ASlowButSteadyDownloadHasNoTotalTimeOut) {
    auto settings = test_settings();
    // All four limits are far below the 3 s the transfer takes, so it would fail if any of them
    // were applied to the whole download.
    settings.get_timeout = std::chrono::milliseconds(500);
    settings.post_json_timeout = std::chrono::milliseconds(500);
    settings.post_with_headers_timeout = std::chrono::milliseconds(500);
    settings.connect_timeout = std::chrono::milliseconds(500);
    auto client = make_client(settings);
    Received got;

    // 20 pieces 150 ms apart: 3 s in all, never 1 s without a byte.
    auto result = fetch(client, url("/files/game.zip?drip_bytes=50000&drip_ms=150"), 0, std::nullopt, got);

    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_TRUE(got.body == content_);
}

}  // namespace
}  // namespace korvendil::net
