// The page's 49 commands as data, in the order in which they are registered:
// name, arguments (key, type, optional), the managed state each receives, how
// its work runs, and its work. The dispatch, the argument decoding and the
// table's tests all read these rows.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "commands/args.hpp"
#include "commands/command_context.hpp"
#include "errors/result.hpp"
#include "json/json.hpp"

namespace korvendil::commands {

// The managed state a command receives, looked up in the row's order.
enum class StateKind : std::uint8_t { app, updater, handle };

// inline: on the call's worker, short work only; pool: the blocking pool
// through `run_blocking`; own_pool: the command's own blocking job, with the
// same rule for work that does not complete.
enum class RunMode : std::uint8_t { inline_work, pool, own_pool };

// The work of a command; null for a row whose command this build does not carry.
using CommandWork = Result<json::JsonValue> (*)(CommandCall& call);

struct CommandRow {
    std::string_view name;
    std::span<const ArgSpec> args;
    std::span<const StateKind> states;
    RunMode mode;
    CommandWork work;
    // The refusal of a JSON argument that the core's reader does not take.
    std::string_view json_refusal = {};
};

inline constexpr std::size_t kCommandCount = 49;
inline constexpr std::size_t kShortestCommandName = 7;
inline constexpr std::size_t kLongestCommandName = 19;

std::span<const CommandRow> command_table();

// The row of exactly that name (bytes, case-sensitive), or null.
const CommandRow* find_command(std::string_view name);

// The parameter name the shell's refusal text gives a missing state: "state", "updater", "app".
std::string_view state_parameter(StateKind kind);

}  // namespace korvendil::commands
