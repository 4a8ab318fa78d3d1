// Results of fallible core operations, and TRY: call, and return early on error.
#pragma once

#include <expected>
#include <utility>

#include "errors/core_error.hpp"

namespace korvendil {

using errors::CoreError;
using errors::ErrorKind;

template <typename T = void>
using Result = std::expected<T, CoreError>;

// An error result, for `return fail(ErrorKind::io, "…");`.
inline std::unexpected<CoreError> fail(ErrorKind kind, std::string message) {
    return std::unexpected(CoreError{std::move(message), kind});
}
inline std::unexpected<CoreError> fail(CoreError error) { return std::unexpected(std::move(error)); }

}  // namespace korvendil

// Evaluates a Result; on error returns it from the enclosing function, else
// yields the value. Built on a GNU statement expression (g++ and clang).
#define TRY(...)                                                      \
    ({                                                                \
        auto&& kv_try_result_ = (__VA_ARGS__);                        \
        if (!kv_try_result_) [[unlikely]]                             \
            return std::unexpected(std::move(kv_try_result_).error()); \
        std::move(kv_try_result_).value();                            \
    })
