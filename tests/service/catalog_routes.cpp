// The catalogue: GET /api/v1/catalog?v=2, with its entity tag. The test
// audience (audience=test) gets a document of its own when a test set one.
#include <string>

#include "service/catalog_document.hpp"
#include "service/demo_catalog.hpp"
#include "service/document_reply.hpp"
#include "service/route_table.hpp"

namespace korvendil::test_service {

void add_catalog_routes(RouteTable& table) {
    table.add("GET", "/api/v1/catalog",
              [](const httplib::Request& request, httplib::Response& response, ServiceState& state,
                 const FaultRule& rule) {
                  const bool test_audience = request.get_param_value("audience") == "test";
                  std::string file = kCatalogDocumentFile;
                  if (test_audience && state.find_file(kTestCatalogDocumentFile)) file = kTestCatalogDocumentFile;
                  const ServedFile demo = demo_catalog_document("https://127.0.0.1:" + std::to_string(state.port));
                  send_document(request, response, state, rule, file, demo);
              });
}

}  // namespace korvendil::test_service
