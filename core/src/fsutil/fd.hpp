// One owner for open descriptors and one wrapper per system call the core
// reads and writes with. Each wrapper goes through the system-call table (so
// that failure tests reach it), retries EINTR itself and returns the I/O
// error as the system reported it.
#pragma once

#include <cstddef>
#include <string_view>
#include <sys/types.h>
#include <utility>

#include "errors/result.hpp"

namespace korvendil::fsutil {

// Closes the descriptor. It is gone whatever close(2) answers, EINTR
// included; any other failure (a delayed write error) is returned.
IoResult<void> close_checked(int fd);

// An open descriptor, closed when the object goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    ~UniqueFd();
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    // Closes now and reports the error of close(2); the destructor ignores it.
    IoResult<void> close();

private:
    int fd_ = -1;
};

// open(2) through the table; the descriptor, or the error.
IoResult<UniqueFd> open_fd(const char* path, int flags, mode_t mode = 0);

// Reads until `size` bytes are in `data` or the file ends; the bytes read,
// fewer than `size` only at the end of the file.
IoResult<std::size_t> read_full(int fd, void* data, std::size_t size);

// The same from `offset`, without moving the file position.
IoResult<std::size_t> pread_full(int fd, void* data, std::size_t size, off_t offset);

// Writes all of `size` bytes; a write that takes nothing is WriteZero.
IoResult<void> write_all(int fd, const void* data, std::size_t size);
inline IoResult<void> write_all(int fd, std::string_view bytes) { return write_all(fd, bytes.data(), bytes.size()); }

// fsync(2) until it answers other than EINTR.
IoResult<void> fsync_retrying(int fd);

}  // namespace korvendil::fsutil
