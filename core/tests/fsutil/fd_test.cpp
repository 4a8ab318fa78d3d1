/*
 * Drives the descriptor helpers through the ways a system call can fall short: few bytes moved, an
 * interruption, a write that takes nothing, a close that fails. The faults come from call tables
 * installed for a scope, while the files are real, so the bytes read back show whether a retry
 * lost or doubled something. Ownership is checked from outside, by asking the kernel about the raw
 * descriptor number.
 */
#include "fsutil/fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "fsutil/system_calls.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::fsutil {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

// F_GETFD changes nothing and fails with EBADF on a closed descriptor. Numbers are reused, so the
// answer holds only until something else opens a file.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// A table whose reads and writes move at most `step` bytes at a time and are
// interrupted (EINTR) before every second call, as signals can do.
SystemCalls interrupted_calls(std::size_t step) {
    SystemCalls calls = real_system_calls();
    // The lambdas below copy `interrupted`, but its copies share this one counter, so the
    // alternation runs across reads, writes and flushes together. Calls 1, 3, 5 fail and calls 2,
    // 4, 6 go through.
    auto count = std::make_shared<int>(0);
    const auto interrupted = [count] {
        if (++*count % 2 == 0) return false;
        errno = EINTR;
        return true;
    };
    calls.read = [=](int fd, void* data, std::size_t size) -> ssize_t {
        return interrupted() ? -1 : ::read(fd, data, std::min(size, step));
    };
    calls.pread = [=](int fd, void* data, std::size_t size, off_t offset) -> ssize_t {
        return interrupted() ? -1 : ::pread(fd, data, std::min(size, step), offset);
    };
    calls.write = [=](int fd, const void* data, std::size_t size) -> ssize_t {
        return interrupted() ? -1 : ::write(fd, data, std::min(size, step));
    };
    calls.fsync = [=](int fd) { return interrupted() ? -1 : ::fsync(fd); };
    return calls;
}

TEST(Fd, ShortAndInterruptedCallsStillMoveEveryByte) {
    TempDir dir;
    const std::string bytes = "0123456789abcdefghij";
    // With 3 bytes a call, the 20 bytes need 7 writes that succeed, six of 3 and one of 2, each
    // after an interruption: 14 calls in all.
    const ScopedSystemCalls scoped(interrupted_calls(3));

    UniqueFd out = open_fd((dir / "f").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600).value();
    ASSERT_TRUE(write_all(out.get(), bytes));
    ASSERT_TRUE(fsync_retrying(out.get()));
    ASSERT_TRUE(out.close());
    EXPECT_EQ(read_file(dir / "f"), bytes);

    UniqueFd in = open_fd((dir / "f").c_str(), O_RDONLY | O_CLOEXEC).value();
    char buffer[64];
    // Fewer bytes than asked only at the end of the file.
    EXPECT_EQ(read_full(in.get(), buffer, 7).value(), 7u);
    EXPECT_EQ(std::string(buffer, 7), "0123456");
    // 64 bytes are asked for and the 13 that remain come back; the next read gives 0, which marks
    // the end and is not an error.
    EXPECT_EQ(read_full(in.get(), buffer, sizeof buffer).value(), bytes.size() - 7);
    EXPECT_EQ(read_full(in.get(), buffer, sizeof buffer).value(), 0u);
    // Positional reads leave the position alone and stop at the end too.
    EXPECT_EQ(pread_full(in.get(), buffer, 5, 15).value(), 5u);
    EXPECT_EQ(std::string(buffer, 5), "fghij");
    // Offset 18 of 20 leaves 2 bytes, and an offset past the end gives 0.
    EXPECT_EQ(pread_full(in.get(), buffer, 10, 18).value(), 2u);
    EXPECT_EQ(pread_full(in.get(), buffer, 10, 40).value(), 0u);
}

TEST(Fd, ReportsTheSystemsErrorsAndAWriteThatTakesNothing) {
    TempDir dir;
    const auto missing = open_fd((dir / "missing").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().os_error, ENOENT);

    write_file(dir / "f", "x");
    UniqueFd reading = open_fd((dir / "f").c_str(), O_RDONLY | O_CLOEXEC).value();
    const auto refused = write_all(reading.get(), "abc");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().os_error, EBADF);

    SystemCalls calls = real_system_calls();
    // A plain retry loop would spin forever on a write that returns 0, so the helper has to turn
    // it into an error of its own.
    calls.write = [](int, const void*, std::size_t) -> ssize_t { return 0; };
    const ScopedSystemCalls scoped(std::move(calls));
    UniqueFd writing = open_fd((dir / "g").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600).value();
    const auto stuck = write_all(writing.get(), "abc");
    ASSERT_FALSE(stuck);
    EXPECT_EQ(stuck.error().kind, errors::IoErrorKind::WriteZero);
    EXPECT_TRUE(write_all(writing.get(), "")) << "nothing to write is no failure";
}

// The descriptor is released by close whatever it answers: EINTR counts as
// closed, another failure is reported, and the owner never closes it twice.
TEST(UniqueFd, ClosesOnceAndReportsACloseFailure) {
    TempDir dir;
    write_file(dir / "f", "x");
    int raw = -1;
    {
        UniqueFd fd = open_fd((dir / "f").c_str(), O_RDONLY | O_CLOEXEC).value();
        raw = fd.get();
        UniqueFd moved = std::move(fd);
        // The moved-from owner must be empty, or both destructors would close the same number.
        EXPECT_FALSE(fd.valid());
        EXPECT_TRUE(is_open(raw));
    }
    EXPECT_FALSE(is_open(raw)) << "closed when its owner went";

    for (const int error : {EINTR, EIO}) {
        SystemCalls calls = real_system_calls();
        calls.close = [error](int fd) {
            ::close(fd);
            errno = error;
            return -1;
        };
        const ScopedSystemCalls scoped(std::move(calls));
        UniqueFd fd = open_fd((dir / "f").c_str(), O_RDONLY | O_CLOEXEC).value();
        const auto closed = fd.close();
        EXPECT_EQ(closed.has_value(), error == EINTR) << error;
        if (!closed) {
            EXPECT_EQ(closed.error().os_error, EIO);
        }
        EXPECT_FALSE(fd.valid());
        EXPECT_TRUE(fd.close()) << "a second close does nothing";
    }
}

}  // namespace
}  // namespace korvendil::fsutil
