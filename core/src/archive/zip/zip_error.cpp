/*
 * Converts errors at both ends of the directory-reading phases: a failed read becomes a ZipError
 * on the way in, and a ZipError becomes a CoreError on the way out.
 */
#include "archive/zip/zip_error.hpp"

namespace korvendil::archive::zip {

ZipError zip_io_error(const errors::IoError& error) {
    if (error.kind == errors::IoErrorKind::UnexpectedEof) return ZipError::corrupt("archive tronquée");
    return ZipError{ZipError::Kind::Io, {}, error};
}

errors::CoreError zip_error_to_core(const ZipError& error) {
    switch (error.kind) {
        case ZipError::Kind::Corrupt:
            return errors::make_core_error(errors::ErrorKind::archive_corrupt, error.message);
        case ZipError::Kind::Unsafe:
            return errors::make_core_error(errors::ErrorKind::archive_unsafe, error.message);
        case ZipError::Kind::Io:
            break;
    }
    // The struct allows kind Io with an empty io, which is then reported as Other.
    return errors::wrap_io_error("lecture de l'archive",
                                 error.io.value_or(errors::IoError::of_kind(errors::IoErrorKind::Other)));
}

}  // namespace korvendil::archive::zip
