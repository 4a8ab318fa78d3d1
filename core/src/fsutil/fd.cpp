/*
 * Turns descriptor calls from the system-call table into IoResult values, reading errno straight
 * after a failed call. open_fd hands its descriptor to a UniqueFd, whose close, move assignment
 * and destructor all go through close_checked. The read, write and sync functions borrow a plain
 * int and leave it open. Both read functions share the loop in fill and differ in the call they
 * pass to it.
 */
#include "fsutil/fd.hpp"

#include <cerrno>

#include "fsutil/system_calls.hpp"

namespace korvendil::fsutil {

IoResult<void> close_checked(int fd) {
    // A second close after EINTR could hit the same number, just given to another thread's file.
    if (system_calls().close(fd) != 0 && errno != EINTR) return last_io_error();
    return {};
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its stale number.
    if (this != &other) {
        if (fd_ >= 0) (void)close_checked(fd_);
        fd_ = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) (void)close_checked(fd_);
}

IoResult<void> UniqueFd::close() {
    if (fd_ < 0) return {};
    // release() empties the object first, so even after a failed close the destructor has nothing
    // to close again.
    return close_checked(release());
}

IoResult<UniqueFd> open_fd(const char* path, int flags, mode_t mode) {
    for (;;) {
        const int fd = system_calls().open(path, flags, mode);
        if (fd >= 0) return UniqueFd(fd);
        if (errno != EINTR) return last_io_error();
    }
}

namespace {

// Calls `read_at(buffer, room, done)` until `size` bytes are in or it reads
// nothing (the end of the file), retrying EINTR.
template <typename ReadAt>
IoResult<std::size_t> fill(void* data, std::size_t size, ReadAt read_at) {
    auto* bytes = static_cast<char*>(data);
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t n = read_at(bytes + filled, size - filled, filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_io_error();
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    return filled;
}

}  // namespace

IoResult<std::size_t> read_full(int fd, void* data, std::size_t size) {
    const SystemCalls& calls = system_calls();
    return fill(data, size, [&](char* at, std::size_t room, std::size_t) { return calls.read(fd, at, room); });
}

IoResult<std::size_t> pread_full(int fd, void* data, std::size_t size, off_t offset) {
    const SystemCalls& calls = system_calls();
    return fill(data, size, [&](char* at, std::size_t room, std::size_t done) {
        // With offset 100 and 30 bytes already in, the next call reads at 130.
        return calls.pread(fd, at, room, offset + static_cast<off_t>(done));
    });
}

IoResult<void> write_all(int fd, const void* data, std::size_t size) {
    const SystemCalls& calls = system_calls();
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = calls.write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_io_error();
        }
        // Retrying here could loop forever, since size would not shrink.
        if (n == 0) return errors::io_error_of(errors::IoErrorKind::WriteZero);
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

IoResult<void> fsync_retrying(int fd) {
    const SystemCalls& calls = system_calls();
    while (calls.fsync(fd) != 0) {
        if (errno != EINTR) return last_io_error();
    }
    return {};
}

}  // namespace korvendil::fsutil
