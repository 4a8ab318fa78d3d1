// The answer of the document routes (news, community document): the file of
// that name held by the service (`TestService::add_file`), or the demo
// document when a test added none; If-None-Match naming its tag gives 304.
// A scripted reply for the path wins, and a fault rule's status and ETag win
// over everything.
#pragma once

#include <string>

#include <httplib.h>

#include "service/service_state.hpp"

namespace korvendil::test_service {

// The served file names of the documents.
inline constexpr const char* kNewsDocumentFile = "news-document";
inline constexpr const char* kCommunityDocumentFile = "community-document";

void send_document(const httplib::Request& request, httplib::Response& response, ServiceState& state,
                   const FaultRule& rule, const std::string& file_name, const ServedFile& demo);

}  // namespace korvendil::test_service
