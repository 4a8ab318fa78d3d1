// Chains of redirects and a loop; single redirects of any kind come from a
// rule's (or the query's) location on any path.
#include <string>

#include "service/faults.hpp"
#include "service/route_table.hpp"

namespace korvendil::test_service {

namespace {

// /hops/N/rest redirects to /hops/N-1/rest, and /hops/0/rest to /rest.
void hop(const httplib::Request& request, httplib::Response& response, ServiceState& state, const FaultRule& rule) {
    int left = std::stoi(request.matches[1]);
    std::string rest = request.matches[2];
    response.status = rule.redirect_status;
    response.set_header("Location", left > 0 ? "/hops/" + std::to_string(left - 1) + "/" + rest : "/" + rest);
    send_text_body(response, state, "redirection", FaultRule{});
}

void loop(const httplib::Request&, httplib::Response& response, ServiceState& state, const FaultRule& rule) {
    response.status = rule.redirect_status;
    response.set_header("Location", "/loop");
    send_text_body(response, state, "redirection", FaultRule{});
}

}  // namespace

void add_redirect_routes(RouteTable& table) {
    for (const char* method : {"GET", "POST"}) {
        table.add(method, "/hops/([0-9]+)/(.*)", hop);
        table.add(method, "/loop", loop);
    }
}

}  // namespace korvendil::test_service
