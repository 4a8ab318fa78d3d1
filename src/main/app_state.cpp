/*
 * Creates the one managed state on first use, thread-safe by static initialization.
 */
#include "main/app_state.hpp"

namespace korvendil::main {

ManagedState& managed_state() {
    static ManagedState* state = new ManagedState();
    return *state;
}

}  // namespace korvendil::main
