// Answers that misbehave on purpose. Besides the per-path rules, a request can
// choose its faults in its query: status=N, cut=N, norange=1, crange=TEXT,
// stall_head=MS, stall_after=N, stall_ms=MS, drip_bytes=N, drip_ms=MS,
// extra=N, chunked=1, etag=TEXT, location=ADDRESS, redirect_status=N.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <httplib.h>

#include "service/service_state.hpp"

namespace korvendil::test_service {

// The path's rule with the request's query knobs applied over it.
FaultRule rule_for_request(const ServiceState& state, const httplib::Request& request);

// Sleeps `ms` milliseconds, or less when the service stops meanwhile.
void pause_unless_stopping(const ServiceState& state, int ms);

// Sends bytes [offset, offset + length) of `file` as the body, announcing
// `length` (unless the rule is chunked) and applying the rule's body faults.
void send_file_body(httplib::Response& response, const ServiceState& state, std::shared_ptr<const ServedFile> file,
                    std::uint64_t offset, std::uint64_t length, const FaultRule& rule);

// The same for a body held in memory.
void send_text_body(httplib::Response& response, const ServiceState& state, std::string body, const FaultRule& rule);

}  // namespace korvendil::test_service
