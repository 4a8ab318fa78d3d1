// The WebDriver switch of test builds. Built with KV_AUTOMATION and started
// with --automation, the window accepts a WebKitWebDriver session: the web
// context allows automation and the session drives the launcher's own view.
// Every other build, and a test build started without the flag, refuses it.
#include <cstring>

#include "main/platform/internal/runtime.hpp"

namespace korvendil::main::platform {

#ifdef KV_AUTOMATION

namespace {

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<Shell::Runtime*>(data)->view;  // the window's one view, never a second window
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

}  // namespace

bool automation_requested(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0) return true;
    }
    return false;
}

void install_automation(Shell::Runtime& runtime) {
    webkit_web_context_set_automation_allowed(runtime.context, runtime.automation ? TRUE : FALSE);
    if (runtime.automation) g_signal_connect(runtime.context, "automation-started", G_CALLBACK(on_automation_started), &runtime);
}

#else

bool automation_requested(int, char**) { return false; }

void install_automation(Shell::Runtime& runtime) { webkit_web_context_set_automation_allowed(runtime.context, FALSE); }

#endif

}  // namespace korvendil::main::platform
