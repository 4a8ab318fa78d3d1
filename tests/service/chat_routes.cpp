// The chat requests. Each accepts any JSON body and answers {}; tests script
// the feed, the profile and the refusals.
#include "service/feature_reply.hpp"

namespace korvendil::test_service {

void add_chat_routes(RouteTable& table) {
    auto accepted = accepting_route("{}");
    table.add("POST", "/api/v1/chat/(feed|me|messages|blocks|profile|profile/delete)", accepted);
    table.add("POST", "/api/v1/chat/messages/[0-9]+/(block|report)", accepted);
    table.add("POST", "/api/v1/chat/blocks/[0-9]+/remove", accepted);
}

}  // namespace korvendil::test_service
