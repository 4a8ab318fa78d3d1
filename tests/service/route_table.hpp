// The test service's routes. Each feature of the service adds its routes from
// its own file; every route is recorded in the request log, answers a
// rule's redirect or stall first, and then runs with the request's FaultRule.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <httplib.h>

#include "service/service_state.hpp"

namespace korvendil::test_service {

using RouteHandler =
    std::function<void(const httplib::Request&, httplib::Response&, ServiceState&, const FaultRule&)>;

struct Route {
    std::string method;   // "GET" or "POST"
    std::string pattern;  // a regular expression over the whole path
    RouteHandler handler;
};

class RouteTable {
public:
    void add(std::string method, std::string pattern, RouteHandler handler);
    // Registers every route with the server, in the order added, then a
    // catch-all that answers 404 (or a rule's redirect or status).
    void install(httplib::Server& server, ServiceState& state) const;

private:
    std::vector<Route> routes_;
};

// The routes of each feature.
void add_file_routes(RouteTable& table);      // /files/<name>
void add_redirect_routes(RouteTable& table);  // /hops/<n>/<rest>, /loop
void add_echo_routes(RouteTable& table);      // /echo
void add_community_routes(RouteTable& table); // /api/v1/community/…, /api/v1/feedback
void add_chat_routes(RouteTable& table);      // /api/v1/chat/…
void add_creator_routes(RouteTable& table);   // /api/v1/creators/<slug>, /media/creators/<slug>.png
void add_presence_routes(RouteTable& table);  // /api/v1/presence
void add_news_routes(RouteTable& table);      // /api/v1/news, /api/v1/news/event
void add_catalog_routes(RouteTable& table);   // /api/v1/catalog
void add_update_routes(RouteTable& table);    // /api/v1/launcher/update

}  // namespace korvendil::test_service
