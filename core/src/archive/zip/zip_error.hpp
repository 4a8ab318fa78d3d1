// The error of the directory-reading phases of the ZIP index, and how it
// becomes a CoreError.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "errors/core_error.hpp"
#include "errors/io_error.hpp"

namespace korvendil::archive::zip {

struct ZipError {
    enum class Kind : std::uint8_t {
        Corrupt,  // damaged or inconsistent archive: archive_corrupt
        Unsafe,   // well formed, but not to be unpacked: archive_unsafe
        Io,       // the archive file could not be read
    };
    Kind kind = Kind::Corrupt;
    std::string message;              // Corrupt and Unsafe
    std::optional<errors::IoError> io;  // Io

    static ZipError corrupt(std::string message) { return {Kind::Corrupt, std::move(message), {}}; }
    static ZipError unsafe(std::string message) { return {Kind::Unsafe, std::move(message), {}}; }
};

// A read failure of the archive: end of file (UnexpectedEof) is Corrupt
// "archive tronquée", anything else is Io.
ZipError zip_io_error(const errors::IoError& error);

// Corrupt and Unsafe keep their message under archive_corrupt and
// archive_unsafe; Io becomes an I/O error with the context "lecture de l'archive".
errors::CoreError zip_error_to_core(const ZipError& error);

}  // namespace korvendil::archive::zip
