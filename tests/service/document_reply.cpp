/*
 * Picks one of three answers in a fixed order: a scripted reply through send_feature_reply, a
 * bodiless answer for a matching tag, or the whole file through send_file_body.
 */
#include "service/document_reply.hpp"

#include <memory>

#include "service/faults.hpp"
#include "service/feature_reply.hpp"

namespace korvendil::test_service {

namespace {

bool names_tag(const std::string& if_none_match, const std::string& etag) {
    return !etag.empty() && (if_none_match == etag || if_none_match == "*");
}

}  // namespace

void send_document(const httplib::Request& request, httplib::Response& response, ServiceState& state,
                   const FaultRule& rule, const std::string& file_name, const ServedFile& demo) {
    if (state.reply_for(request.path)) {
        send_feature_reply(request, response, state, rule, 200, {});
        return;
    }
    auto file = state.find_file(file_name);
    // The copy gives the body writer shared ownership, as the body is written after the caller's
    // demo is gone.
    if (!file) file = std::make_shared<const ServedFile>(demo);
    std::string etag = rule.etag.value_or(file->etag);
    if (!etag.empty()) response.set_header("ETag", etag);
    // The file's own tag decides the match, even when the rule announced another.
    if (request.has_header("If-None-Match") && names_tag(request.get_header_value("If-None-Match"), file->etag)) {
        response.status = rule.status.value_or(304);
        return;
    }
    response.status = rule.status.value_or(200);
    send_file_body(response, state, file, 0, file->size, rule);
}

}  // namespace korvendil::test_service
