// The fuzzers' common step: the input becomes the contents of a memory file.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

// Replaces the file's contents with `data`; false when a call fails.
inline bool write_input(int fd, const std::uint8_t* data, std::size_t size) {
    if (::ftruncate(fd, 0) != 0) return false;
    for (std::size_t at = 0; at < size;) {
        const ssize_t n = ::pwrite(fd, data + at, size - at, static_cast<off_t>(at));
        if (n <= 0) return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}
