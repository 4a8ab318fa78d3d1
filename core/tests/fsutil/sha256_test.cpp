/*
 * Checks SHA-256 over files and over bytes fed in pieces, comparing with fixed digests and with
 * the system's sha256sum. Hashing a file gives a nested result: the outer level holds an error,
 * and the inner one is empty when the task was cancelled. Generated data sized in multiples of the
 * read chunk drives the loop across its boundaries, and a fifo makes visible how far reading went.
 */
#include "fsutil/sha256.hpp"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "testing/system_support.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::fsutil {
namespace {

using korvendil::test::TempDir;
using korvendil::test::write_file;
namespace fs = std::filesystem;

// The digest that the system's sha256sum computes for the file.
std::string sha256sum_of(const fs::path& file) {
    // The quotes keep a path with spaces together as one argument for the shell.
    std::string command = "sha256sum '" + file.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {};
    char line[128] = {};
    // The tool prints the digest first on the line, so the first 64 characters are enough and a
    // long path cut off by the buffer does no harm. Without any output the result is empty, which
    // never equals a digest.
    std::string out = std::fgets(line, sizeof line, pipe) ? std::string(line, 64) : std::string();
    ::pclose(pipe);
    return out;
}

// A xorshift generator with a fixed start, so each run sees the same bytes. The start must not be
// zero, because xorshift maps zero to zero and would fill the buffer with one value.
std::string pattern_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t x = 2463534242u;
    for (auto& b : bytes) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = static_cast<char>(x);
    }
    return bytes;
}

TEST(Sha256File, MatchesKnownDigestsAndTheSystemTool) {
    TempDir dir;
    TaskControl run{kTaskRun};
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The sizes cover no data, less than one hash block, exactly one chunk, where the end shows
    // only on the next read, and three chunks with a tail of 5 bytes.
    const Case cases[] = {
        {"empty", ""},
        {"abc", "abc"},
        {"one-chunk", pattern_bytes(kSha256ChunkSize)},
        {"chunks-and-a-bit", pattern_bytes(3 * kSha256ChunkSize + 5)},
    };
    for (const Case& c : cases) {
        write_file(dir / c.name, c.bytes);
        auto digest = sha256_file(dir / c.name, run);
        // Both levels are tested before the double dereference: the first for an error, the second
        // for a cancelled run.
        ASSERT_TRUE(digest && *digest) << c.name;
        EXPECT_EQ(hex_digest(**digest), sha256sum_of(dir / c.name)) << c.name;
    }
    auto empty = sha256_file(dir / "empty", run);
    EXPECT_EQ(hex_digest(**empty), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    auto abc = sha256_file(dir / "abc", run);
    EXPECT_EQ(hex_digest(**abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256File, CancelStopsAndPauseDoesNot) {
    TempDir dir;
    write_file(dir / "archive.zip", pattern_bytes(3 * kSha256ChunkSize));
    // The pause is already requested when hashing starts, and the digest must still be complete.
    TaskControl paused{kTaskPause};
    auto digest = sha256_file(dir / "archive.zip", paused);
    ASSERT_TRUE(digest && *digest);
    EXPECT_EQ(hex_digest(**digest), sha256sum_of(dir / "archive.zip"));

    TaskControl cancelled{kTaskCancel};
    auto stopped = sha256_file(dir / "archive.zip", cancelled);
    // Cancelling is not an error: the outer result holds a value, and that value is empty.
    ASSERT_TRUE(stopped);
    EXPECT_EQ(*stopped, std::nullopt);
}

// The file is a pipe fed with 3 MiB: once hashing stops, the writer can put
// at most the pipe's buffer beyond the first chunk, which shows that reading
// ended after that chunk.
TEST(Sha256File, CancelStopsAfterTheCurrentChunk) {
    TempDir dir;
    fs::path fifo = dir / "stream";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Once the reader closes the fifo, a write would raise SIGPIPE and end the whole test process.
    // With the signal ignored, write returns -1 and the loop stops. The setting is process-wide,
    // so it is put back after the writer has joined.
    auto previous = std::signal(SIGPIPE, SIG_IGN);
    std::atomic<std::size_t> delivered{0};
    std::thread writer([&] {
        // Opening a fifo for writing blocks until a reader opens it, which is why this runs in its
        // own thread.
        int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return;
        std::string bytes = pattern_bytes(3 * kSha256ChunkSize);
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(fd, bytes.data() + done, std::min<std::size_t>(4096, bytes.size() - done));
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
            delivered = done;
        }
        ::close(fd);
    });
    TaskControl cancelled{kTaskCancel};
    auto stopped = sha256_file(fifo, cancelled);
    writer.join();
    std::signal(SIGPIPE, previous);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(*stopped, std::nullopt);
    EXPECT_GE(delivered.load(), kSha256ChunkSize);
    // With a chunk of 1 MiB and Linux's default pipe buffer of 64 KiB, the writer gets to about
    // 1,114,112 bytes, well below the 2,097,152 that a second chunk would need.
    EXPECT_LT(delivered.load(), 2 * kSha256ChunkSize);
}

TEST(Sha256File, ReportsFilesThatCannotBeRead) {
    TempDir dir;
    TaskControl run{kTaskRun};
    struct Case {
        fs::path path;
        errors::IoErrorKind kind;
    };
    fs::create_directory(dir / "folder");
    // The length 19 keeps the bytes after the NUL. Cut at the NUL, the path would name a missing
    // file and give NotFound, so InvalidInput shows that the byte itself is noticed.
    const Case cases[] = {
        {dir / "missing", errors::IoErrorKind::NotFound},
        {dir / "folder", errors::IoErrorKind::IsADirectory},
        {dir.path() / std::string("missing\0/etc/passwd", 19), errors::IoErrorKind::InvalidInput},
    };
    for (const Case& c : cases) {
        auto digest = sha256_file(c.path, run);
        ASSERT_FALSE(digest) << c.path;
        EXPECT_EQ(digest.error().kind, c.kind) << c.path;
    }
}

TEST(Sha256File, ReportsPermissionDeniedToAnUnprivilegedUser) {
    if (!test::can_drop_privileges()) GTEST_SKIP() << "needs root to start an unprivileged child";
    TempDir dir;
    write_file(dir / "secret.zip", "x");
    test::give_to_nobody(dir.path());
    ::chmod((dir / "secret.zip").c_str(), 0000);
    // Mode 0000 does not stop root from reading, so the attempt has to come from another user. 1
    // means that a digest came back, 2 that the error had another kind.
    int status = test::run_as_nobody([&] {
        TaskControl run{kTaskRun};
        auto digest = sha256_file(dir / "secret.zip", run);
        if (digest) return 1;
        return digest.error().kind == errors::IoErrorKind::PermissionDenied ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
}

// Bytes fed in pieces of any size give the digest of the whole; a finished
// digest gives nothing more, and a moved-from one is spent.
TEST(Sha256, StreamsPiecesToTheDigestOfTheWhole) {
    TempDir dir;
    const std::string bytes = pattern_bytes(100003);
    write_file(dir / "f", bytes);
    TaskControl run{kTaskRun};
    const auto whole = sha256_file(dir / "f", run).value().value();
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // The pieces lie below, at and above the 64-byte block of SHA-256. The total of 100003 is no
    // multiple of 64, so a partial block of 35 bytes is left for finish.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{4096}, bytes.size()}) {
        Sha256 sha;
        for (std::size_t at = 0; at < bytes.size(); at += piece) sha.update({data + at, std::min(piece, bytes.size() - at)});
        Sha256 moved = std::move(sha);
        // The moved-from object is used on purpose: its state went to the new one, so it must give
        // nothing instead of the digest of no data.
        EXPECT_FALSE(sha.finish()) << piece;
        EXPECT_EQ(moved.finish(), std::optional(whole)) << piece;
        EXPECT_FALSE(moved.finish()) << piece;
    }
    EXPECT_EQ(hex_digest(Sha256().finish().value()),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(HexDigest, WritesSixtyFourLowerCaseDigits) {
    Sha256Digest digest{};
    // The values wrap at 256: 250, 287 - 256 = 31 and 324 - 256 = 68 give "fa", "1f" and "44". The
    // all-zero digest below checks that small bytes keep their leading zero.
    for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<std::uint8_t>(i * 37 + 250);
    std::string hex = hex_digest(digest);
    EXPECT_EQ(hex.size(), 64u);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(hex.substr(0, 6), "fa1f44");
    EXPECT_EQ(hex_digest(Sha256Digest{}), std::string(64, '0'));
}

}  // namespace
}  // namespace korvendil::fsutil
