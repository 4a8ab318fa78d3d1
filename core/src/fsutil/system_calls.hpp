// The system calls through which the core reads and writes files, behind a
// replaceable table so that tests can make an open, read, write, fsync, close
// or rename fail (or stop a process in the middle of a write) without a
// broken disk. The wrappers of fsutil/fd.hpp are the usual way to reach them.
#pragma once

#include <cstddef>
#include <functional>
#include <sys/types.h>

namespace korvendil::fsutil {

// Each member behaves like the system call of the same name: a result of -1
// means failure with `errno` set.
struct SystemCalls {
    std::function<ssize_t(int fd, const void* data, std::size_t size)> write;
    std::function<int(int fd)> fsync;
    std::function<int(const char* from, const char* to)> rename;
    std::function<int(const char* path, int flags, mode_t mode)> open;
    std::function<ssize_t(int fd, void* data, std::size_t size)> read;
    std::function<ssize_t(int fd, void* data, std::size_t size, off_t offset)> pread;
    std::function<int(int fd)> close;
};

// The table in use: the real calls unless a test replaced them.
const SystemCalls& system_calls();

// The real calls, for a test table that changes only some of them.
SystemCalls real_system_calls();

// Puts `calls` in use while the object lives, then the previous table back.
// Only for tests: swap tables while no other thread writes files.
class ScopedSystemCalls {
public:
    explicit ScopedSystemCalls(SystemCalls calls);
    ~ScopedSystemCalls();
    ScopedSystemCalls(const ScopedSystemCalls&) = delete;
    ScopedSystemCalls& operator=(const ScopedSystemCalls&) = delete;

private:
    const SystemCalls* previous_;
    SystemCalls calls_;
};

}  // namespace korvendil::fsutil
