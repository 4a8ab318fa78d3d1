/*
 * Keeps one process-wide atomic pointer to the table of calls in use, which starts at the real
 * ones. A ScopedSystemCalls points it at its own table and puts the earlier pointer back when
 * destroyed, so nested scopes must end in reverse order.
 */
#include "fsutil/system_calls.hpp"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace korvendil::fsutil {

namespace {

const SystemCalls& real_table() {
    static const SystemCalls table = real_system_calls();
    return table;
}

std::atomic<const SystemCalls*>& current() {
    static std::atomic<const SystemCalls*> table{&real_table()};
    return table;
}

}  // namespace

SystemCalls real_system_calls() {
    // The initialisers are positional and must follow the member order of SystemCalls.
    return SystemCalls{
        [](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); },
        [](int fd) { return ::fsync(fd); },
        [](const char* from, const char* to) { return std::rename(from, to); },
        [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
        [](int fd, void* data, std::size_t size) { return ::read(fd, data, size); },
        [](int fd, void* data, std::size_t size, off_t offset) { return ::pread(fd, data, size, offset); },
        [](int fd) { return ::close(fd); },
    };
}

// The acquire pairs with the release of the swap, so a reader that sees a new pointer also sees
// its filled table.
const SystemCalls& system_calls() { return *current().load(std::memory_order_acquire); }

ScopedSystemCalls::ScopedSystemCalls(SystemCalls calls) : calls_(std::move(calls)) {
    previous_ = current().exchange(&calls_, std::memory_order_acq_rel);
}

ScopedSystemCalls::~ScopedSystemCalls() { current().store(previous_, std::memory_order_release); }

}  // namespace korvendil::fsutil
