// Results of fallible core operations, and TRY: call, and return early on error.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "errors/core_error.hpp"
#include "errors/io_result.hpp"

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

// The result with its error passed through `wrap` (which adds the caller's
// context) and its value as it is: `TRY(transform_error(read(fd), wrap))`.
// The standard library's member of that name is missing from libstdc++ 12.
template <typename T, typename E, typename Wrap>
auto transform_error(std::expected<T, E>&& result, Wrap&& wrap) -> std::expected<T, std::invoke_result_t<Wrap, const E&>> {
    if (!result) return std::unexpected(std::forward<Wrap>(wrap)(result.error()));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*result);
    }
}

namespace errors {

// What MUST prints about a failure it stops on.
inline std::string describe_failure(const CoreError& error) { return format_core_error(error); }
inline std::string describe_failure(const IoError& error) { return io_error_description(error); }
template <typename E>
std::string describe_failure(const E&) {
    return "erreur sans description";
}

// Prints where and why a MUST failed on the standard error, then aborts.
[[noreturn]] void must_failed(const char* expression, const char* file, int line, std::string_view why);

}  // namespace errors

}  // namespace korvendil

// Refuses a named result where a call result is expected: taking a named
// result would move out of it silently (test it with `if (!r)`, use `*r`).
#define KV_REFUSE_NAMED_RESULT(macro, ...)                                  \
    static_assert(!std::is_lvalue_reference_v<decltype((__VA_ARGS__))>, \
                  macro " takes a call result, not a named one")

// Evaluates a Result; on error returns it from the enclosing function, else
// yields the value. Built on a GNU statement expression (g++ and clang).
#define TRY(...)                                                      \
    ({                                                                \
        KV_REFUSE_NAMED_RESULT("TRY", __VA_ARGS__);                   \
        auto&& kv_try_result_ = (__VA_ARGS__);                        \
        if (!kv_try_result_) [[unlikely]]                             \
            return std::unexpected(std::move(kv_try_result_).error()); \
        std::move(kv_try_result_).value();                            \
    })

// Evaluates a result that cannot fail short of a broken program or machine,
// and yields its value; on error prints it with the expression and aborts.
// For tests and start-up code only, never for outside input.
#define MUST(...)                                                                                     \
    ({                                                                                                \
        KV_REFUSE_NAMED_RESULT("MUST", __VA_ARGS__);                                                  \
        auto&& kv_must_result_ = (__VA_ARGS__);                                                       \
        if (!kv_must_result_) [[unlikely]]                                                            \
            ::korvendil::errors::must_failed(#__VA_ARGS__, __FILE__, __LINE__,                        \
                                             ::korvendil::errors::describe_failure(kv_must_result_.error())); \
        std::move(kv_must_result_).value();                                                           \
    })
