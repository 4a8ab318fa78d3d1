/*
 * Checks the address rules of the service client: which addresses lie under its base, how its
 * origin is derived, and what is removed from addresses inside a message. The base check compares
 * text as written and does not normalise first, so another spelling of the same place is refused.
 */
#include "net/service_url.hpp"

#include <gtest/gtest.h>

namespace korvendil::net {
namespace {

TEST(CheckServiceUrl, AcceptsOnlyPathsBelowTheBase) {
    const std::string base = "https://svc.example/api";
    for (const auto& url : {base + "/", base + "/v1/news?channel=launcher", base + "//x"}) {
        EXPECT_TRUE(check_service_url(base, url).has_value()) << url;
    }
    // The base has to be followed by a slash: "/apix" merely starts with the same letters. An
    // upper-case host or "%61" for 'a' would lead to the same place, but is refused because the
    // text differs.
    const std::string refused[] = {
        base, base + "?q=1", base + "x", base + "x/y", "https://svc.example/", "https://SVC.example/api/x",
        "https://svc.example/%61pi/x", "", "http://svc.example/api/x",
        // Dot segments would be resolved before sending, out of the base.
        base + "/../x", base + "/v1/../../x", base + "/./x", base + "/v1/..", base + "/v1/.?q",
    };
    for (const auto& url : refused) {
        auto result = check_service_url(base, url);
        ASSERT_FALSE(result.has_value()) << url;
        EXPECT_EQ(result.error(), (CoreError{"adresse refusée : hors du service KORVENDIL", ErrorKind::network}));
    }
    // Nothing else is normalised: names that only hold dots pass.
    for (const auto& url : {base + "/.../x", base + "/a..b", base + "/x?path=../y", base + "/.well-known"}) {
        EXPECT_TRUE(check_service_url(base, url).has_value()) << url;
    }
}

TEST(ServiceOrigin, LowersTheAuthorityAndKeepsThePort) {
    // Host names ignore case, but paths do not matter here: everything after the port is dropped.
    EXPECT_EQ(service_origin("https://Svc.Example:8443/API/v1"), "https://svc.example:8443");
    EXPECT_EQ(service_origin("https://svc.example"), "https://svc.example");
}

TEST(RedactAddresses, RemovesQueriesFragmentsAndUserInformation) {
    // In the quoted example "u:pw@" goes, and so does the part from '?' up to the closing quote;
    // the quote and the words after it stay. Several addresses in one text are each handled, and a
    // "://" without an address is left as it is.
    struct Case {
        const char* text;
        const char* redacted;
    } cases[] = {
        {"no address here", "no address here"},
        {"https://h/p?token=abc", "https://h/p"},
        {"Failed for 'https://u:pw@h:1/p?x=1#f' now", "Failed for 'https://h:1/p' now"},
        {"a https://h?t=1 b http://g/x#y c", "a https://h b http://g/x c"},
        {"ends with ://", "ends with ://"},
    };
    for (const auto& c : cases) EXPECT_EQ(redact_addresses(c.text), c.redacted) << c.text;
}

}  // namespace
}  // namespace korvendil::net
