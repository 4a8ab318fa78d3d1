/*
 * Writes a MUST failure to standard error as one line, then ends the process through abort.
 */
#include <cstdio>
#include <cstdlib>

#include "errors/result.hpp"

namespace korvendil::errors {

void must_failed(const char* expression, const char* file, int line, std::string_view why) {
    // The view need not end in NUL, so its size bounds the text.
    std::fprintf(stderr, "%s:%d: MUST(%s) a échoué : %.*s\n", file, line, expression, static_cast<int>(why.size()),
                 why.data());
    std::abort();
}

}  // namespace korvendil::errors
