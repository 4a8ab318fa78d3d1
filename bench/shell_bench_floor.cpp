// The floor of the shell benchmark: a bare GTK and WebKitGTK program that
// shows the same page from the same embedded files, with the least bridge that
// answers the page (one message handler in the page's world, one user script).
#include <brotli/decode.h>
#include <cstdio>
#include <string>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "main/platform/asset_table.hpp"

namespace korvendil::shell_bench {
// Scheme requests and script messages both arrive as callbacks on the GTK main loop: main
// registers the handlers on one web context and one content manager, builds the view from both,
// then loads the page. Page files come from the embedded table, unpacked anew for each request,
// and every bridge call gets the same "pong" answer. The scheme name and the handler name "floor"
// must match wherever they appear, in the C++ calls and in the script text.
const main::platform::AssetTable& bench_assets();
}

namespace {

using korvendil::main::platform::AssetRecord;

// The reply travels as JSON text, so the page's promise resolves to the value field alone:
// {"ok":true,"value":"pong"} gives "pong".
const char* kBridge =
    "window.__KORVENDIL__ = { invoke: (cmd, args) => window.webkit.messageHandlers.floor"
    ".postMessage(JSON.stringify({cmd, args})).then((r) => JSON.parse(r).value) };";

void serve(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    const AssetRecord* record = nullptr;
    for (const auto& r : korvendil::shell_bench::bench_assets().records)
        if (r.path == path) record = &r;
    if (record == nullptr) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    std::size_t size = record->size;
    // The extra byte keeps the pointer non-null for an empty file, since g_malloc(0) returns NULL.
    // The decoder reads size as the room available and overwrites it with the bytes written; the
    // stream then owns the block and frees it with g_free.
    auto* bytes = static_cast<std::uint8_t*>(g_malloc(size + 1));
    BrotliDecoderDecompress(record->brotli.size(), reinterpret_cast<const std::uint8_t*>(record->brotli.data()), &size, bytes);
    GInputStream* stream = g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), g_free);
    // Drops parameters: "text/html; charset=utf-8" becomes "text/html". Without a semicolon, find
    // gives npos and the whole type is kept.
    std::string type(record->content_type.substr(0, record->content_type.find(';')));
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), type.c_str());
    g_object_unref(stream);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    char* text = jsc_value_to_string(value);
    // The quotes are part of the search, so only the complete JSON string "replied" matches,
    // wherever it stands in the message.
    bool replied = std::string(text).find("\"replied\"") != std::string::npos;
    g_free(text);
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "{\"ok\":true,\"value\":\"pong\"}");
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    if (replied) {
        std::printf("replied\n");
        // The main loop keeps running after this, so a piped stdout would otherwise hold the line
        // in its buffer.
        std::fflush(stdout);
    }
    // TRUE tells WebKit that the reply is handled here.
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, "korvendil", serve, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "korvendil");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "korvendil");
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "floor", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::floor", G_CALLBACK(on_message), nullptr);
    // Injection at document start defines the bridge before the page's own scripts run.
    WebKitUserScript* script = webkit_user_script_new(kBridge, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    // The web context can only be set at construction, hence g_object_new with properties.
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_uri(view, "korvendil://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
