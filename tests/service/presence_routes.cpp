// Presence: a heartbeat (POST with the installation key) counts the launcher
// present; the anonymous GET only reads the public counters.
#include "service/feature_reply.hpp"
#include "service/route_table.hpp"

namespace korvendil::test_service {

namespace {

void heartbeat(const httplib::Request& request, httplib::Response& response, ServiceState& state,
               const FaultRule& rule) {
    bool present = request.method == "POST" && request.has_header("X-Korvendil-Presence") &&
                   request.body.find(R"("state":"offline")") == std::string::npos;
    std::string body = R"({"schema":1,"interval":60,"counters":{"online":12,"playing":3,)"
                       R"("games":{"lumen-drift":2,"pixel-garden":1}},"presence":)";
    body += present ? "true" : "false";
    body += R"(,"chat":true,"profiles":true})";
    send_feature_reply(request, response, state, rule, 200, std::move(body));
}

}  // namespace

void add_presence_routes(RouteTable& table) {
    table.add("GET", "/api/v1/presence", heartbeat);
    table.add("POST", "/api/v1/presence", heartbeat);
}

}  // namespace korvendil::test_service
