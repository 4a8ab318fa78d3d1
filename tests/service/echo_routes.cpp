// /echo answers the request's own body (GET: "echo"), so a test sets the
// answer's length by what it sends.
#include "service/faults.hpp"
#include "service/route_table.hpp"

namespace korvendil::test_service {

namespace {

void echo(const httplib::Request& request, httplib::Response& response, ServiceState& state, const FaultRule& rule) {
    response.status = rule.status.value_or(200);
    if (rule.etag) response.set_header("ETag", *rule.etag);
    send_text_body(response, state, request.method == "POST" ? request.body : "echo", rule);
}

}  // namespace

void add_echo_routes(RouteTable& table) {
    table.add("GET", "/echo", echo);
    table.add("POST", "/echo", echo);
}

}  // namespace korvendil::test_service
