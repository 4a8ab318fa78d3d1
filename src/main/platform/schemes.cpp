// The page scheme "korvendil" (the embedded files, answered at once) and the
// asynchronous scheme "kvasset" (answered later, from any thread, through a
// `SchemeResponder`).
#include <atomic>

#include <libsoup/soup.h>

#include "main/platform/internal/runtime.hpp"
#include "main/platform/main_thread.hpp"

namespace korvendil::main::platform {

namespace {

// The number itself is passed on unchanged by finish_request; only the phrase falls back to
// "Error", so a 403 goes out as 403 "Error".
const char* reason_phrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 404: return "Not Found";
        default: return "Error";
    }
}

// Runs on the main thread: on_page_request calls it directly, and State::send posts it there. The
// body is copied into the GBytes, so `answer` need not outlive the call. Each object is released
// here once the next one holds its own reference.
void finish_request(WebKitURISchemeRequest* request, const SchemeResponse& answer) {
    GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), reason_phrase(answer.status));
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // An empty type leaves both the view's MIME type and the Content-Type header unset.
    if (!answer.content_type.empty()) {
        // The view takes the response's type as a bare MIME type (a stylesheet
        // typed "text/css; charset=utf-8" would be refused under nosniff); the
        // header keeps the parameters.
        std::string mime = answer.content_type.substr(0, answer.content_type.find(';'));
        // With no ";" in the type, find gives npos and substr keeps the whole text; "text/css;
        // charset=utf-8" becomes "text/css".
        webkit_uri_scheme_response_set_content_type(response, mime.c_str());
        soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
    }
    for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
    auto& runtime = *static_cast<Shell::Runtime*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (runtime.config.assets == nullptr) return finish_request(request, not_found_response());
    finish_request(request, page_response(*runtime.config.assets, path != nullptr ? path : "/",
                                          runtime.config.content_security_policy));
}

// The state is made before the handler is looked up, so the 404 for a missing handler takes the
// same path as a real answer. A handler that drops its responder unused still gets the request
// answered, by ~State.
void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
    auto& runtime = *static_cast<Shell::Runtime*>(data);
    auto state = std::make_shared<SchemeResponder::State>(request);
    if (!runtime.config.asset_scheme) return SchemeResponder(std::move(state)).respond(not_found_response());
    const char* path = webkit_uri_scheme_request_get_path(request);
    runtime.config.asset_scheme(path != nullptr ? path : "", SchemeResponder(std::move(state)));
}

}  // namespace

struct SchemeResponder::State {
    explicit State(WebKitURISchemeRequest* r) : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))) {}
    // Runs on whichever thread drops the last responder, so the reference is given back through
    // the main thread. The lambda copies the pointer, not `this`, because the state is gone by the
    // time it runs.
    ~State() {
        if (!answered.exchange(true)) send(not_found_response());
        post_to_main_thread([request = request] { g_object_unref(request); });
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    void send(SchemeResponse response) {
        // This extra reference belongs to the posted answer, so the request lives until
        // finish_request has run even if the state dies first.
        g_object_ref(request);
        post_to_main_thread([request = request, response = std::move(response)] {
            finish_request(request, response);
            g_object_unref(request);
        });
    }

    WebKitURISchemeRequest* request;
    std::atomic<bool> answered{false};
};

void SchemeResponder::respond(SchemeResponse response) const {
    // The exchange lets exactly one caller see false, even when several threads answer together;
    // later answers are dropped silently.
    if (state_->answered.exchange(true)) return;
    state_->send(std::move(response));
}

// Needs runtime.context and must run before the first page load. The views are copied into strings
// because the C calls need terminated text. `&runtime` is handed back to the callbacks at each
// request, so it has to stay valid as long as the context.
void install_schemes(Shell::Runtime& runtime) {
    std::string page_scheme(kPageScheme);
    std::string asset_scheme(kAssetScheme);
    webkit_web_context_register_uri_scheme(runtime.context, page_scheme.c_str(), on_page_request, &runtime, nullptr);
    webkit_web_context_register_uri_scheme(runtime.context, asset_scheme.c_str(), on_asset_request, &runtime, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(runtime.context);
    for (const std::string& scheme : {page_scheme, asset_scheme}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    }
}

}  // namespace korvendil::main::platform
