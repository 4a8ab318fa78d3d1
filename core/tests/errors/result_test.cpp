/*
 * Pins down how errors travel through the result macros and helpers. Two small factories, one per
 * error type, give either a value or a fixed error, and the tests push both outcomes through TRY,
 * transform_error and MUST. Errors are compared whole, so a changed message or kind fails as well.
 */
#include "errors/result.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace korvendil {
namespace {

Result<int> number(bool ok) {
    if (!ok) return fail(ErrorKind::io, "lecture : refusée");
    return 41;
}

IoResult<int> io_number(bool ok) {
    if (!ok) return errors::io_error_from(ENOSPC);
    return 1;
}

// TRY yields the value and goes on, or returns the error unchanged at once.
Result<int> plus_one(bool ok, int& reached) {
    // With `ok` false the macro leaves plus_one here, so the increment below is skipped and
    // `reached` shows the caller that nothing after it ran.
    const int n = TRY(number(ok));
    ++reached;
    return n + 1;
}

TEST(Try, YieldsTheValueOrReturnsTheErrorAtOnce) {
    int reached = 0;
    EXPECT_EQ(plus_one(true, reached), Result<int>(42));
    EXPECT_EQ(reached, 1);
    const auto failed = plus_one(false, reached);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), (CoreError{"lecture : refusée", ErrorKind::io}));
    EXPECT_EQ(reached, 1);
}

// The caller's context goes on the error; a value passes through untouched.
TEST(TransformError, WrapsOnlyTheError) {
    const auto wrap = [](const errors::IoError& e) { return errors::wrap_io_error("lecture de l'état", e); };
    const Result<int> wrapped = transform_error(io_number(false), wrap);
    ASSERT_FALSE(wrapped);
    // ENOSPC is 28 on Linux. The context goes in front of the system's part, and the kind becomes
    // disk_space, not the general io.
    EXPECT_EQ(wrapped.error(), (CoreError{"lecture de l'état : StorageFull (code 28)", ErrorKind::disk_space}));
    EXPECT_EQ(transform_error(io_number(true), wrap), Result<int>(1));
    EXPECT_TRUE(transform_error(IoResult<void>{}, wrap));
}

TEST(Must, YieldsTheValueAndStopsTheProgramOnAnError) {
    EXPECT_EQ(MUST(number(true)), 41);
    EXPECT_EQ(MUST(io_number(true)), 1);
    EXPECT_DEATH((void)MUST(number(false)), R"(MUST\(number\(false\)\) a échoué : io : lecture : refusée)");
    EXPECT_DEATH((void)MUST(io_number(false)), R"(No space left on device \(os error 28\))");
}

}  // namespace
}  // namespace korvendil
