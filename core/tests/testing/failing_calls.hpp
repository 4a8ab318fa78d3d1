// Fault injection in the SQLite manner: a system-call table whose n-th call
// fails, and a loop that runs an operation with n = 1, 2, … until a run makes
// no call fail, checking what must hold after every run.
#pragma once

#include <functional>
#include <memory>

#include "fsutil/system_calls.hpp"

namespace korvendil::test {

// Counts every call made through the table and fails the n-th (counting from
// 1) with `error`, doing nothing else: no byte written, no file renamed. A
// failing close still releases the descriptor, as close(2) does.
class NthCallFailure {
public:
    NthCallFailure(int failing_call, int error);

    // The table to put in use (fsutil::ScopedSystemCalls); the real calls
    // otherwise. The counter lives as long as any copy of the table.
    fsutil::SystemCalls table() const;
    // Whether the failing call was reached.
    bool failed() const { return state_->calls >= state_->failing_call; }

private:
    struct State {
        int failing_call;
        int error;
        int calls = 0;
    };
    std::shared_ptr<State> state_;
};

// Runs `operation` under NthCallFailure(n, error) for n = 1, 2, … and calls
// `check(n, failed)` after each run (failed: the n-th call was reached and
// failed), until a run reaches no failing call. `prepare(n)`, when given,
// runs before each run, outside the failing table. Returns the runs made.
int for_each_failing_call(const std::function<void(int n)>& operation, const std::function<void(int n, bool failed)>& check,
                          int error, const std::function<void(int n)>& prepare = {});

}  // namespace korvendil::test
