// The community document (GET /api/v1/community) with its entity tag, and
// the community actions: ratings, reviews and their reports, feedback. Each
// action accepts any JSON body and answers {"ok": true}; tests script refusals.
// A game's reviews page answers one review of our own, on the page asked for.
#include <charconv>

#include <fmt/format.h>

#include "service/demo_documents.hpp"
#include "service/document_reply.hpp"
#include "service/feature_reply.hpp"
#include "service/posted_items.hpp"

namespace korvendil::test_service {

namespace {

std::string demo_reviews_page(const httplib::Request& request) {
    // Page 1 is the answer when the parameter is missing as well as when it is unusable.
    unsigned page = 1;
    if (request.has_param("page")) {
        const std::string asked = request.get_param_value("page");
        // from_chars takes no leading space or sign and stops at the first character that is not a
        // digit, so the end check is what refuses "12abc" after 12 was read. The reset matters
        // because page may already hold that partial value. "7" gives 7; "", "-1", "0" and "501"
        // give 1.
        auto [end, error] = std::from_chars(asked.data(), asked.data() + asked.size(), page);
        if (error != std::errc{} || end != asked.data() + asked.size() || page == 0 || page > 500) page = 1;
    }
    // The page number fills all four places, so the page asked for is also the last one, with one
    // review per page. Page 3 gives review id 301, page 3, pages 3 and total 3. Doubled braces are
    // literal ones for fmt.
    return fmt::format(
        R"({{"reviews":[{{"id":{}01,"nickname":"Maëlle","rating":5,"body":"Une traversée douce et surprenante, )"
        R"(à jouer d'une traite.","language":"fr","experience":{{"platform":"linux","playtime":"1to5h",)"
        R"("controller":true}},"published_at":"2026-11-02T18:30:00Z","reply":{{"as":"creator","author":"Atelier )"
        R"(Brume","body":"Merci pour ce retour !","at":"2026-11-03T09:00:00Z"}}}}],"page":{},"pages":{},"total":{}}})",
        page, page, page, page);
}

// Page 1 with the reviews posted to the game first, counted in the total.
std::string reviews_page_with_posted(const httplib::Request& request, const ServiceState& state) {
    // matches[1] is the game's slug, so the route that calls this must keep its first capture
    // group.
    std::string page = demo_reviews_page(request);
    auto posted = posted_reviews(state, request.matches[1].str());
    if (posted.empty()) return page;
    auto document = json::parse_json_bytes(page);
    auto* members = document ? document->as_object() : nullptr;
    // Later pages go out untouched, so a posted review shows up once and not on every page. A
    // missing page number compares unequal to 1 and takes the same way out.
    if (members == nullptr || json::get_json_uint(*document, "page") != 1) return page;
    for (auto& [key, value] : *members) {
        if (key == "reviews" && value.as_array()) {
            auto& list = *value.as_array();
            list.insert(list.begin(), posted.begin(), posted.end());
        }
        // The old total is read before the assignment replaces it. With two posted reviews, page 1
        // goes from a total of 1 to 3, while "pages" stays 1.
        if (key == "total") value = json::json_uint(json::get_json_uint(*document, "total").value_or(0) + posted.size());
    }
    return json::to_json_text(*document);
}


}  // namespace

void add_community_routes(RouteTable& table) {
    auto accepted = accepting_route(R"({"ok":true})");
    table.add("POST", "/api/v1/community/games/[a-z0-9-]+/(rating|reviews/withdraw)", accepted);
    // Posting a review has its own handler because the reply carries the new review's id, unlike
    // the fixed reply of the other actions.
    table.add("POST", "/api/v1/community/games/[a-z0-9-]+/reviews",
              [](const httplib::Request& request, httplib::Response& response, ServiceState& state,
                 const FaultRule& rule) {
                  // The formula takes the review being answered as already counted: a count of 1
                  // gives kFirstPostedReviewId itself, a count of 2 the next id.
                  const std::uint64_t id = kFirstPostedReviewId + posted_review_count(state) - 1;
                  send_feature_reply(request, response, state, rule, 200, fmt::format(R"({{"ok":true,"id":{}}})", id));
              });
    table.add("POST", "/api/v1/community/reviews/[0-9]+/report", accepted);
    table.add("POST", "/api/v1/feedback", accepted);
    table.add("GET", "/api/v1/community/games/([a-z0-9-]+)/reviews",
              [](const httplib::Request& request, httplib::Response& response, ServiceState& state,
                 const FaultRule& rule) {
                  send_feature_reply(request, response, state, rule, 200, reviews_page_with_posted(request, state));
              });
    table.add("GET", "/api/v1/community",
              [](const httplib::Request& request, httplib::Response& response, ServiceState& state,
                 const FaultRule& rule) {
                  // Built on the first request and shared by later ones, which works because the
                  // document takes no argument such as the port.
                  static const ServedFile demo = demo_community_document();
                  send_document(request, response, state, rule, kCommunityDocumentFile, demo);
              });
}

}  // namespace korvendil::test_service
