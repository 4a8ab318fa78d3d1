// What the view refuses: any document but the page's own in the main frame
// (asked before the load, for every frame alike), every document of an
// embedded frame (asked when its answer comes, the only point where the view
// tells the frames apart), new windows, and downloads.
#include "log/log.hpp"
#include "main/platform/internal/runtime.hpp"
#include "main/platform/navigation_rule.hpp"

namespace korvendil::main::platform {

namespace {

// The return value tells WebKit who decides: TRUE means the decision was settled here, so each
// such path calls ignore first; FALSE leaves it to the default handling. A document passes twice,
// first as a navigation action and then as a response.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    auto& runtime = *static_cast<Shell::Runtime*>(data);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            // A null address is taken as an empty text, which never equals the page document and
            // is therefore refused.
            if (is_page_navigation_allowed(uri != nullptr ? uri : "", runtime.page_address)) return FALSE;  // the default: use
            // Counts refused navigations and refused frame documents; new windows and downloads do
            // not add to it.
            runtime.refused_navigations.fetch_add(1);
            log::warning("korvendil", "navigation refusée vers {}", address_origin_for_log(uri != nullptr ? uri : ""));
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            log::warning("korvendil", "ouverture d'une nouvelle fenêtre refusée");
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
            // The navigation step cannot tell frames apart, so an embedded frame asking for the
            // page's own address gets through it and is stopped only here.
            const bool main_frame = webkit_response_policy_decision_is_main_frame_main_resource(response);
            if (!is_frame_document_allowed(uri != nullptr ? uri : "", runtime.page_address, main_frame)) {
                runtime.refused_navigations.fetch_add(1);
                std::string origin = address_origin_for_log(uri != nullptr ? uri : "");
                if (main_frame) log::warning("korvendil", "navigation refusée vers {}", origin);
                else log::warning("korvendil", "document dans un cadre refusé : {}", origin);
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            // The address is the page's own by now, but content the view cannot display would have
            // no use except as a download, so it is refused as one.
            if (webkit_response_policy_decision_is_mime_type_supported(response)) return FALSE;
            log::warning("korvendil", "téléchargement refusé");
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        default: return FALSE;
    }
}

// A null widget tells WebKit that no view was made for the request, so nothing opens even if a
// request gets as far as this signal.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Catches downloads that start without passing through the response decision, which has its own
// refusal above.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    log::warning("korvendil", "téléchargement refusé");
    webkit_download_cancel(download);
}

}  // namespace

// The view and the context must exist before this call. The handlers keep a plain pointer to the
// runtime, which therefore has to outlive them.
void install_page_policies(Shell::Runtime& runtime) {
    g_signal_connect(runtime.view, "decide-policy", G_CALLBACK(on_decide_policy), &runtime);
    g_signal_connect(runtime.view, "create", G_CALLBACK(on_create), &runtime);
    // Downloads are announced by the context rather than the view.
    g_signal_connect(runtime.context, "download-started", G_CALLBACK(on_download_started), &runtime);
}

}  // namespace korvendil::main::platform
