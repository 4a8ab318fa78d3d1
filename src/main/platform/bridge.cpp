// The page bridge. The message handler lives in the script world "korvendil"
// of the top frame only: the page reaches it through bridge_page.js and
// bridge_isolated.js, and nothing else (no embedded frame, no other origin) can
// post to it. Each message is one JSON text {cmd, args}; each reply an envelope
// {ok: true, value} or {ok: false, error}. Of the shell's own operations the
// page may call the two event operations and the log report (page_log.hpp).
#include <string>

#include "log/log.hpp"
#include "main/platform/internal/bridge_scripts.hpp"
#include "main/platform/internal/runtime.hpp"
#include "main/platform/main_thread.hpp"
#include "main/platform/page_log.hpp"

namespace korvendil::main::platform {

namespace {

constexpr std::string_view kListen = "plugin:event|listen";
constexpr std::string_view kUnlisten = "plugin:event|unlisten";

// Answers the page's promise; main thread only. Takes the reply's reference.
void return_envelope(WebKitScriptMessageReply* reply, JSCContext* context, bool ok, const json::JsonValue& value) {
    json::JsonValue envelope = json::make_json_object({
        {"ok", json::json_bool(ok)},
        {ok ? "value" : "error", value},
    });
    std::string text = json::to_json_text(envelope);
    JSCValue* result = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
}

ReplyChannel channel_for(WebKitScriptMessageReply* reply, JSCContext* context) {
    webkit_script_message_reply_ref(reply);
    g_object_ref(context);
    return ReplyChannel([reply, context](bool ok, json::JsonValue value) {
        post_to_main_thread([reply, context, ok, value = std::move(value)] { return_envelope(reply, context, ok, value); });
    });
}

json::JsonValue shell_refusal(std::string_view text) { return json::make_json_string(text); }

void handle_listen(Shell::Runtime& runtime, const json::JsonValue& args, const ReplyChannel& reply) {
    auto event = json::get_json_str(args, "event");
    if (!event || event->empty()) return reply.reject(shell_refusal("plugin:event|listen: event name missing"));
    std::uint64_t id = runtime.next_listener++;
    runtime.listeners.emplace(id, std::string(*event));
    reply.resolve(json::json_uint(id));
}

void handle_log_report(Shell::Runtime& runtime, const json::JsonValue& args, const ReplyChannel& reply) {
    auto report = read_page_log_report(args);
    if (!report) return reply.reject(shell_refusal("plugin:log|report: rapport illisible"));
    runtime.page_log.write(*report);
    reply.resolve(json::json_null());
}

void handle_unlisten(Shell::Runtime& runtime, const json::JsonValue& args, const ReplyChannel& reply) {
    const json::JsonValue* id = json::get_json_field(args, "eventId");
    if (id == nullptr || id->as_uint() == nullptr)
        return reply.reject(shell_refusal("plugin:event|unlisten: eventId missing"));
    runtime.listeners.erase(*id->as_uint());
    reply.resolve(json::json_null());
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto& runtime = *static_cast<Shell::Runtime*>(data);
    ReplyChannel channel = channel_for(reply, jsc_value_get_context(value));

    if (!jsc_value_is_string(value)) {
        channel.reject(shell_refusal("message refusé : texte JSON attendu"));
        return TRUE;
    }
    char* raw = jsc_value_to_string(value);
    auto message = json::parse_json(raw);
    g_free(raw);
    const json::JsonValue* args = message ? json::get_json_field(*message, "args") : nullptr;
    auto cmd = message ? json::copy_json_str(*message, "cmd") : std::nullopt;
    if (!cmd || args == nullptr) {
        channel.reject(shell_refusal("message refusé : {cmd, args} attendu"));
        return TRUE;
    }

    if (*cmd == kListen) {
        handle_listen(runtime, *args, channel);
    } else if (*cmd == kUnlisten) {
        handle_unlisten(runtime, *args, channel);
    } else if (*cmd == kPageLogOperation) {
        handle_log_report(runtime, *args, channel);
    } else if (cmd->starts_with("plugin:")) {
        // The page may use these three operations of the shell and nothing else of it.
        channel.reject(shell_refusal(*cmd + " not allowed"));
    } else if (!runtime.config.commands) {
        reject_unknown_command(channel, *cmd);
    } else {
        // A pool that no longer takes work destroys the job, and with it the
        // last copy of the channel: the call is then answered as interrupted.
        runtime.pool->submit([handler = runtime.config.commands, name = std::move(*cmd), args = *args, channel]() mutable {
            handler(std::move(name), std::move(args), channel);
        });
    }
    return TRUE;
}

void on_delivered(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value != nullptr) g_object_unref(value);
    if (error != nullptr) g_error_free(error);  // a page that went away: the event is lost for it
}

}  // namespace

void install_bridge(Shell::Runtime& runtime) {
    const auto& scripts = bridge_scripts();
    WebKitUserContentManager* content = runtime.content;
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandler, kBridgeWorld);
    std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandler;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), &runtime);

    std::string isolated(scripts[kIsolatedScript]);
    std::string page(scripts[kPageScript]);
    WebKitUserScript* bridge_side = webkit_user_script_new_for_world(
        isolated.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld,
        nullptr, nullptr);
    WebKitUserScript* page_side = webkit_user_script_new(page.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, bridge_side);
    webkit_user_content_manager_add_script(content, page_side);
    webkit_user_script_unref(bridge_side);
    webkit_user_script_unref(page_side);
}

void forget_listeners(Shell::Runtime& runtime) { runtime.listeners.clear(); }

void deliver_event(Shell::Runtime& runtime, const std::string& event, const std::string& payload_text) {
    if (runtime.view == nullptr) return;
    bool listened = false;
    for (const auto& [id, name] : runtime.listeners) listened = listened || name == event;
    if (!listened) return;
    // GVariant texts must be UTF-8; the core's JSON writer gives UTF-8 for UTF-8 input.
    if (!g_utf8_validate(payload_text.data(), static_cast<gssize>(payload_text.size()), nullptr) ||
        !g_utf8_validate(event.data(), static_cast<gssize>(event.size()), nullptr))
        return;

    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "event", g_variant_new_string(event.c_str()));
    g_variant_dict_insert_value(&arguments, "payload", g_variant_new_string(payload_text.c_str()));
    const std::string_view body = bridge_scripts()[kDeliverBody];
    webkit_web_view_call_async_javascript_function(runtime.view, body.data(), static_cast<gssize>(body.size()),
                                                   g_variant_dict_end(&arguments), kBridgeWorld, nullptr, nullptr,
                                                   on_delivered, nullptr);
}

void Shell::emit(std::string_view event, const json::JsonValue& payload) {
    std::string text = json::to_json_text(payload);
    post_to_main_thread([runtime = &runtime_, name = std::string(event), text = std::move(text)] {
        deliver_event(*runtime, name, text);
    });
}

}  // namespace korvendil::main::platform
