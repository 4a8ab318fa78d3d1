// The launcher's update check: GET /api/v1/launcher/update with target, arch,
// current_version and bundle. Without a scripted answer it has no update for
// anyone (204); a test scripts the release description it wants, and serves
// the package under /files/.
#include "service/feature_reply.hpp"
#include "service/route_table.hpp"

namespace korvendil::test_service {

void add_update_routes(RouteTable& table) {
    table.add("GET", "/api/v1/launcher/update",
              [](const httplib::Request& request, httplib::Response& response, ServiceState& state,
                 const FaultRule& rule) {
                  if (state.reply_for(request.path)) {
                      send_feature_reply(request, response, state, rule, 200, {});
                      return;
                  }
                  response.status = rule.status.value_or(204);
              });
}

}  // namespace korvendil::test_service
