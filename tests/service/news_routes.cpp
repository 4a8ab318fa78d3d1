// The news: the news document (GET /api/v1/news?channel=launcher) with its
// entity tag, and the news events (POST /api/v1/news/event), accepted with 204.
#include <fmt/format.h>

#include "service/demo_documents.hpp"
#include "service/document_reply.hpp"
#include "service/feature_reply.hpp"
#include "service/route_table.hpp"

namespace korvendil::test_service {

void add_news_routes(RouteTable& table) {
    table.add("GET", "/api/v1/news",
              [](const httplib::Request& request, httplib::Response& response, ServiceState& state,
                 const FaultRule& rule) {
                  const ServedFile demo = demo_news_document(fmt::format("https://127.0.0.1:{}", state.port));
                  send_document(request, response, state, rule, kNewsDocumentFile, demo);
              });
    table.add("POST", "/api/v1/news/event",
              [](const httplib::Request& request, httplib::Response& response, ServiceState& state,
                 const FaultRule& rule) { send_feature_reply(request, response, state, rule, 204, {}); });
}

}  // namespace korvendil::test_service
