// The community document (GET /api/v1/community) with its entity tag, and
// the community actions: ratings, reviews and their reports, feedback. Each
// action accepts any JSON body and answers {"ok": true}; tests script refusals.
#include "service/demo_documents.hpp"
#include "service/document_reply.hpp"
#include "service/feature_reply.hpp"

namespace korvendil::test_service {

void add_community_routes(RouteTable& table) {
    auto accepted = accepting_route(R"({"ok":true})");
    table.add("POST", "/api/v1/community/games/[a-z0-9-]+/(rating|reviews|reviews/withdraw)", accepted);
    table.add("POST", "/api/v1/community/reviews/[0-9]+/report", accepted);
    table.add("POST", "/api/v1/feedback", accepted);
    table.add("GET", "/api/v1/community",
              [](const httplib::Request& request, httplib::Response& response, ServiceState& state,
                 const FaultRule& rule) {
                  static const ServedFile demo = demo_community_document();
                  send_document(request, response, state, rule, kCommunityDocumentFile, demo);
              });
}

}  // namespace korvendil::test_service
