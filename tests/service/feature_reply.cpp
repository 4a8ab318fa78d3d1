/*
 * Settles status, headers and body for a route, then sends them through send_text_body, so the
 * rule's body faults also apply to scripted replies.
 */
#include "service/feature_reply.hpp"

#include "service/faults.hpp"

namespace korvendil::test_service {

void send_feature_reply(const httplib::Request& request, httplib::Response& response, ServiceState& state,
                        const FaultRule& rule, int status, std::string body) {
    // The status and body passed in are fallbacks, both replaced when a script exists.
    if (auto scripted = state.reply_for(request.path)) {
        status = scripted->status;
        body = std::move(scripted->body);
        for (const auto& [name, value] : scripted->headers) response.set_header(name, value);
    }
    response.status = rule.status.value_or(status);
    send_text_body(response, state, std::move(body), rule);
}

RouteHandler accepting_route(std::string body) {
    // The lambda keeps its own body and passes a copy each time, so the route can answer
    // repeatedly.
    return [body = std::move(body)](const httplib::Request& request, httplib::Response& response, ServiceState& state,
                                    const FaultRule& rule) {
        send_feature_reply(request, response, state, rule, 200, body);
    };
}

}  // namespace korvendil::test_service
