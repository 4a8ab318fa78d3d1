/*
 * Carries a page call from its name to its single answer. make_command_handler passes the call to
 * dispatch_command, which finds the row and spawns run_task; that looks up state, decodes
 * arguments, rereads the JSON ones, then runs the row's work either on the same thread or through
 * run_blocking. Each step that fails rejects the request and ends the task, so the work only
 * starts with everything in place. Context and rows are held by reference throughout and must
 * outlive the tasks.
 */
#include "commands/dispatch.hpp"

#include <fmt/format.h>

#include "log/log.hpp"
#include "main/shell_json.hpp"

namespace korvendil::commands {

namespace {

using main::platform::ReplyChannel;

void answer(const ReplyChannel& reply, Result<json::JsonValue> result) {
    if (result) {
        reply.resolve(main::to_shell_json(*result));
    } else {
        reply.reject(to_shell_error(std::move(result.error())));
    }
}

// The managed state of the row, in its order; the refusal text of the first missing one.
std::expected<void, std::string> look_up_states(const CommandContext& context, const CommandRow& row,
                                                CommandCall& call) {
    for (StateKind kind : row.states) {
        bool found = false;
        switch (kind) {
            case StateKind::app:
                call.app = context.state ? context.state->get<main::AppState>() : nullptr;
                // An AppState without an engine counts as missing, because CommandCall::engine()
                // dereferences that pointer unchecked.
                found = call.app != nullptr && call.app->engine != nullptr;
                break;
            case StateKind::updater:
                call.updater = context.state ? context.state->get<main::UpdaterHandle>() : nullptr;
                found = call.updater != nullptr;
                break;
            case StateKind::handle:
                found = context.shell != nullptr;
                break;
        }
        if (!found) return std::unexpected(missing_state_text(state_parameter(kind), row.name));
    }
    return {};
}

// The JSON arguments read back with the core's reader.
Result<void> reread_json_arguments(const CommandRow& row, DecodedArgs& args, const Payload& payload) {
    // Only arguments of type json are touched. The member is read from the payload again, and the
    // reread value replaces the one decode_args stored.
    for (const auto& spec : row.args) {
        if (spec.type != ArgType::json) continue;
        const auto* object = std::get_if<json::JsonValue>(&payload);
        auto read = reread_json_argument(*json::get_json_field(*object, spec.key), row.json_refusal);
        if (!read) return fail(std::move(read.error()));
        args.replace_json(spec.key, std::move(*read));
    }
    return {};
}

// Turns an exception from the work into interrupted_error, so that the caller still has a result
// to answer with; run_blocking does the same for the other mode.
Result<json::JsonValue> run_inline(const CommandRow& row, CommandCall& call) {
    try {
        return row.work(call);
    } catch (const std::exception& e) {
        log::error("korvendil", "commande {} interrompue : {}", row.name, e.what());
    } catch (...) {
        log::error("korvendil", "commande {} interrompue", row.name);
    }
    return fail(interrupted_error());
}

void run_task(const CommandContext& context, const CommandRow& row, PageRequest& request) {
    // Shared because the blocking closure keeps the call after run_task has returned.
    auto call = std::make_shared<CommandCall>(CommandCall{context, row.name, nullptr, nullptr, {}});
    if (auto found = look_up_states(context, row, *call); !found)
        return request.reply.reject(json::make_json_string(found.error()));
    // Runs after the state lookup, so a call lacking both a state and an argument is refused for
    // the state. Both refusals are plain JSON strings, unlike the core error from the reread
    // below.
    auto decoded = decode_args(row.name, row.args, request.payload);
    if (!decoded) return request.reply.reject(json::make_json_string(decoded.error()));
    call->args = std::move(*decoded);
    if (auto reread = reread_json_arguments(row, call->args, request.payload); !reread)
        return request.reply.reject(to_shell_error(std::move(reread.error())));

    // Inline work is answered before the task returns. Otherwise the task only queues the job, and
    // the completion callback answers through its own copy of the reply.
    if (row.mode == RunMode::inline_work) return answer(request.reply, run_inline(row, *call));
    // The closure holds the call, and with it its own reference to the engine,
    // until it ends, even when the page no longer waits.
    run_blocking(
        *context.runtime, [&row, call] { return row.work(*call); },
        [reply = request.reply](Result<json::JsonValue> result) { answer(reply, std::move(result)); });
}

}  // namespace

bool dispatch_command(const CommandContext& context, PageRequest request) {
    const CommandRow* row = find_command(request.name);
    // A row without work is treated like an unknown name, so the caller refuses both in the same
    // way.
    if (row == nullptr || row->work == nullptr) return false;
    start_command_task(context, *row, std::move(request));
    return true;
}

// The request moves into the task, while context and row are captured by reference and must still
// exist when it runs.
void start_command_task(const CommandContext& context, const CommandRow& row, PageRequest request) {
    // A task the runtime refuses is dropped with its reply channel, whose last
    // copy then answers the call as interrupted.
    context.runtime->spawn(
        [&context, &row, request = std::move(request)]() mutable { run_task(context, row, request); });
}

json::JsonValue to_shell_error(CoreError error) {
    return main::to_shell_json(errors::core_error_to_json(error));
}

std::string missing_state_text(std::string_view parameter, std::string_view command) {
    return fmt::format("state not managed for field `{}` on command `{}`. You must call `.manage()` before using "
                       "this command",
                       parameter, command);
}

// Name and reply are copied into the request because both are needed again if dispatch_command
// returns false; the arguments are not, so they are moved.
main::platform::CommandHandler make_command_handler(const CommandContext& context) {
    return [&context](std::string name, json::JsonValue args, ReplyChannel reply) {
        if (!dispatch_command(context, PageRequest{name, std::move(args), reply}))
            main::platform::reject_unknown_command(reply, name);
    };
}

}  // namespace korvendil::commands
