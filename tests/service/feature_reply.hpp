// The answer of the feature routes (community, chat, presence): the test's
// scripted reply for the path when there is one, else the route's own JSON
// answer; a fault rule's status wins over both.
#pragma once

#include <string>

#include <httplib.h>

#include "service/route_table.hpp"
#include "service/service_state.hpp"

namespace korvendil::test_service {

void send_feature_reply(const httplib::Request& request, httplib::Response& response, ServiceState& state,
                        const FaultRule& rule, int status, std::string body);

// A route that takes any body and answers 200 with `body` unless scripted.
RouteHandler accepting_route(std::string body);

}  // namespace korvendil::test_service
