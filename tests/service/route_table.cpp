/*
 * Collects routes in a table and registers them with an httplib server, each handler wrapped so
 * that the shared steps run before it. The wrapper logs the request, works out its fault rule,
 * waits if the rule asks for it and answers a redirect by itself; otherwise the route's handler
 * runs with that rule. The catch-all routes must be registered last, because httplib uses the
 * first pattern that matches.
 */
#include "service/route_table.hpp"

#include "service/faults.hpp"

namespace korvendil::test_service {

namespace {

void record(ServiceState& state, const httplib::Request& request) {
    RecordedRequest entry{request.method, request.path, request.target, {}, request.body};
    for (const auto& [name, value] : request.headers) {
        // Headers the server adds for itself.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
        entry.headers.emplace_back(name, value);
    }
    state.record(std::move(entry));
}

httplib::Server::Handler wrap(ServiceState& state, RouteHandler handler) {
    // The lambda owns the handler but only refers to the state, so the state must outlive the
    // server's handlers.
    return [&state, handler = std::move(handler)](const httplib::Request& request, httplib::Response& response) {
        // Logged before a stall, so a test can already see a request that still waits for its
        // answer.
        record(state, request);
        // Every route answers ranges itself, so the server's own range
        // handling is switched off for this request.
        const_cast<httplib::Request&>(request).ranges.clear();
        FaultRule rule = rule_for_request(state, request);
        if (rule.stall_before_head_ms > 0) pause_unless_stopping(state, rule.stall_before_head_ms);
        if (rule.location) {
            response.status = rule.redirect_status;
            response.set_header("Location", *rule.location);
            // The empty rule keeps body faults, such as a cut or extra bytes, away from a
            // redirect.
            send_text_body(response, state, "redirection", FaultRule{});
            return;
        }
        handler(request, response, state, rule);
    };
}

void not_found(const httplib::Request&, httplib::Response& response, ServiceState& state, const FaultRule& rule) {
    response.status = rule.status.value_or(404);
    send_text_body(response, state, "introuvable", rule);
}

}  // namespace

void RouteTable::add(std::string method, std::string pattern, RouteHandler handler) {
    routes_.push_back({std::move(method), std::move(pattern), std::move(handler)});
}

void RouteTable::install(httplib::Server& server, ServiceState& state) const {
    for (const auto& route : routes_) {
        if (route.method == "GET") server.Get(route.pattern, wrap(state, route.handler));
        if (route.method == "POST") server.Post(route.pattern, wrap(state, route.handler));
    }
    server.Get(".*", wrap(state, not_found));
    server.Post(".*", wrap(state, not_found));
}

}  // namespace korvendil::test_service
