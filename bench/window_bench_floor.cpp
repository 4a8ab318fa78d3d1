// The floor of the window benchmark: a bare GTK 3 and WebKitGTK 4.1 program
// that shows the launcher's built page from the same "korvendil" scheme, its
// pictures from the same "kvasset" scheme, and answers the page's start-up
// the way the launcher did (the replies recorded from it in the same run).
//
//   window_bench_floor --page DIR --assets DIR --replies DIR [--automation]
//
// The page folder is the built page (index.html and assets/), the assets
// folder holds the launcher's cached pictures (<name>.img), and the replies
// folder holds one <command>.json per recorded reply (its JSON value). Any
// other command is refused as the launcher refuses an unknown one. With --automation it accepts a WebKitWebDriver session, as the
// launcher's test build does, so that both are timed the same way.
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

struct Floor {
    std::string page;
    std::string assets;
    std::string replies;
    WebKitWebView* view = nullptr;
};

// The page's bridge: invoke goes to the "floor" handler; events are taken and never sent.
constexpr const char* kBridge = R"js(
(() => {
  let next = 1;
  const post = (command, args) =>
    window.webkit.messageHandlers.floor.postMessage(command + "\n" + JSON.stringify(args ?? {}));
  window.__KORVENDIL__ = {
    invoke: (command, args) => post(command, args).then((text) => {
      const answer = JSON.parse(text);
      if (answer.ok) return answer.value;
      throw answer.error;
    }),
    listen: () => Promise.resolve(next++),
    unlisten: () => undefined,
  };
})();
)js";

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const char* content_type_of(const std::string& path) {
    auto ends = [&](const char* suffix) {
        const std::size_t n = std::strlen(suffix);
        return path.size() >= n && path.compare(path.size() - n, n, suffix) == 0;
    };
    if (ends(".html")) return "text/html";
    if (ends(".js")) return "text/javascript";
    if (ends(".css")) return "text/css";
    if (ends(".woff2")) return "font/woff2";
    if (ends(".webp")) return "image/webp";
    if (ends(".png")) return "image/png";
    if (ends(".svg")) return "image/svg+xml";
    return nullptr;
}

void answer_file(WebKitURISchemeRequest* request, const std::string& path, const char* type) {
    std::string bytes = read_file(path);
    if (bytes.empty() || path.find("..") != std::string::npos) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const auto size = static_cast<gssize>(bytes.size());
    GInputStream* stream = g_memory_input_stream_new_from_data(g_memdup2(bytes.data(), bytes.size()), size, g_free);
    webkit_uri_scheme_request_finish(request, stream, size, type);
    g_object_unref(stream);
}

void serve_page(WebKitURISchemeRequest* request, gpointer data) {
    const auto* floor = static_cast<Floor*>(data);
    const std::string path = floor->page + webkit_uri_scheme_request_get_path(request);
    answer_file(request, path, content_type_of(path));
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    const auto* floor = static_cast<Floor*>(data);
    answer_file(request, floor->assets + webkit_uri_scheme_request_get_path(request) + ".img", nullptr);
}

// The recorded reply of `command` as {"ok":true,"value":…}, else a refusal.
std::string reply_for(const Floor& floor, const std::string& command) {
    const bool plain = !command.empty() && command.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") == std::string::npos;
    std::string value = plain ? read_file(floor.replies + "/" + command + ".json") : std::string();
    if (value.empty()) return R"({"ok":false,"error":{"code":"unknown","message":"commande inconnue"}})";
    return R"({"ok":true,"value":)" + value + "}";
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    const auto* floor = static_cast<Floor*>(data);
    char* text = jsc_value_to_string(value);
    std::string call = text;
    g_free(text);
    const std::string answer = reply_for(*floor, call.substr(0, call.find('\n')));
    JSCValue* answer_value = jsc_value_new_string(jsc_value_get_context(value), answer.c_str());
    webkit_script_message_reply_return_value(reply, answer_value);
    g_object_unref(answer_value);
    return TRUE;
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) { return static_cast<Floor*>(data)->view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

}  // namespace

int main(int argc, char** argv) {
    Floor floor;
    bool automation = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--automation") automation = true;
        else if (i + 1 < argc && argument == "--page") floor.page = argv[++i];
        else if (i + 1 < argc && argument == "--assets") floor.assets = argv[++i];
        else if (i + 1 < argc && argument == "--replies") floor.replies = argv[++i];
    }
    if (floor.page.empty() || floor.assets.empty() || floor.replies.empty()) {
        g_printerr("usage: window_bench_floor --page DIR --assets DIR --replies DIR [--automation]\n");
        return 2;
    }
    gtk_init(&argc, &argv);

    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, "korvendil", serve_page, &floor, nullptr);
    webkit_web_context_register_uri_scheme(context, "kvasset", serve_asset, &floor, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    for (const char* scheme : {"korvendil", "kvasset"}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    webkit_web_context_set_automation_allowed(context, automation ? TRUE : FALSE);
    if (automation) g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &floor);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "floor", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::floor", G_CALLBACK(on_message), &floor);
    WebKitUserScript* script = webkit_user_script_new(kBridge, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    floor.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(floor.view));
    webkit_web_view_load_uri(floor.view, "korvendil://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
