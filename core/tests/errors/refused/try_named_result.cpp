// Must not compile: TRY on a named result would move out of it silently.
#include "errors/result.hpp"

namespace korvendil {

Result<int> number() { return 1; }

Result<int> twice() {
    Result<int> named = number();
    const int n = TRY(named);
    return n * 2;
}

}  // namespace korvendil
