/*
 * Wraps the real system calls in lambdas that share one counter, so that a chosen call fails with
 * a chosen errno and the others go through. The loop makes a fresh counter for each n, keeps its
 * table in use only while the operation runs, and then hands the outcome to the check.
 */
#include "testing/failing_calls.hpp"

#include <cerrno>
#include <unistd.h>

namespace korvendil::test {

NthCallFailure::NthCallFailure(int failing_call, int error)
    : state_(std::make_shared<State>(State{failing_call, error})) {}

fsutil::SystemCalls NthCallFailure::table() const {
    const fsutil::SystemCalls real = fsutil::real_system_calls();
    const std::shared_ptr<State> state = state_;
    // True when this call is the one to fail; errno is then set.
    const auto fails = [state] {
        // The test is for equality, so a run has one failure at most: with failing_call 2, call 1
        // passes, call 2 fails and call 3 passes again.
        if (++state->calls != state->failing_call) return false;
        errno = state->error;
        return true;
    };
    return fsutil::SystemCalls{
        .write = [=](int fd, const void* data, std::size_t size) -> ssize_t {
            return fails() ? -1 : real.write(fd, data, size);
        },
        .fsync = [=](int fd) { return fails() ? -1 : real.fsync(fd); },
        .rename = [=](const char* from, const char* to) { return fails() ? -1 : real.rename(from, to); },
        .open = [=](const char* path, int flags, mode_t mode) { return fails() ? -1 : real.open(path, flags, mode); },
        .read = [=](int fd, void* data, std::size_t size) -> ssize_t { return fails() ? -1 : real.read(fd, data, size); },
        .pread = [=](int fd, void* data, std::size_t size, off_t offset) -> ssize_t {
            return fails() ? -1 : real.pread(fd, data, size, offset);
        },
        .close = [=](int fd) {
            if (!fails()) return real.close(fd);
            // The real close may change errno, so the injected error is saved here and put back
            // after it.
            const int error = errno;
            (void)real.close(fd);
            errno = error;
            return -1;
        },
    };
}

int for_each_failing_call(const std::function<void(int n)>& operation, const std::function<void(int n, bool failed)>& check,
                          int error, const std::function<void(int n)>& prepare) {
    // There is no upper bound: an operation that makes 3 calls runs 4 times, and the fourth run,
    // where nothing fails, ends the loop and returns 4.
    for (int n = 1;; ++n) {
        if (prepare) prepare(n);
        const NthCallFailure failure(n, error);
        {
            const fsutil::ScopedSystemCalls scoped(failure.table());
            operation(n);
        }
        check(n, failure.failed());
        if (!failure.failed()) return n;
    }
}

}  // namespace korvendil::test
