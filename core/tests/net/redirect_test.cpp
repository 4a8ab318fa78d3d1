/*
 * Checks the small functions that decide about redirects, along with a few that build texts for
 * the network client. A Location value is first written out as a full address by resolve_location,
 * and same_origin_redirect then judges such an address against the origin and the list of
 * addresses visited so far.
 */
#include "net/redirect.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "net/client_settings.hpp"

namespace korvendil::net {
namespace {

const std::string kOrigin = "https://svc.example";

TEST(SameOriginRedirect, FollowsWithinTheOriginUpToFourRedirects) {
    // The list starts with the first request, so its length is one more than the redirects already
    // followed. Lengths 1 to 4 may go on and length 5 stops. The repeated "/b" shows that an
    // address seen before is no reason to stop.
    std::vector<std::string> visited{kOrigin + "/a"};
    for (int hop = 1; hop <= 4; ++hop) {
        EXPECT_EQ(same_origin_redirect(visited, kOrigin + "/b", kOrigin), RedirectDecision::follow) << hop;
        visited.push_back(kOrigin + "/b");
    }
    EXPECT_EQ(same_origin_redirect(visited, kOrigin + "/b", kOrigin), RedirectDecision::stop);
}

TEST(SameOriginRedirect, StopsForAnyOtherOrigin) {
    std::vector<std::string> visited{kOrigin + "/a"};
    // Two targets begin with the origin's very text: in "svc.example.evil" the host goes on, and
    // in "svc.example@evil" the real host is "evil". A bare prefix comparison would follow both.
    // The origin without a path is stopped too.
    for (const auto& target : {std::string("https://svc.example:8443/a"), std::string("http://svc.example/a"),
                               std::string("https://svc.example.evil/a"), std::string("https://svc.example@evil/a"),
                               std::string("https://other.example/a"), kOrigin}) {
        EXPECT_EQ(same_origin_redirect(visited, target, kOrigin), RedirectDecision::stop) << target;
    }
}

TEST(ResolveLocation, WritesTheTargetOutInFull) {
    // A relative name replaces the last path segment and drops the old query. "//" keeps just the
    // scheme, and a full address replaces everything, even if it leads to another origin.
    EXPECT_EQ(resolve_location("https://svc.example/a/b?x=1", "c"), "https://svc.example/a/c");
    EXPECT_EQ(resolve_location("https://svc.example/a/b", "/d"), "https://svc.example/d");
    EXPECT_EQ(resolve_location("https://svc.example/a/b", "//other.example/e"), "https://other.example/e");
    EXPECT_EQ(resolve_location("https://svc.example/a", "https://x.example:1/f"), "https://x.example:1/f");
}

TEST(RedirectStatus, OnlyTheFiveRedirects) {
    for (const std::uint16_t status : std::initializer_list<std::uint16_t>{301, 302, 303, 307, 308}) EXPECT_TRUE(is_redirect_status(status)) << status;
    for (const std::uint16_t status : std::initializer_list<std::uint16_t>{200, 300, 304, 305, 306, 309}) EXPECT_FALSE(is_redirect_status(status)) << status;
}

TEST(ShellTexts, UserAgentImageAddressAndUpdateTarget) {
    EXPECT_EQ(make_user_agent("1.4.0", "appimage"), "KORVENDIL/1.4.0 (Linux; appimage)");
    EXPECT_EQ(make_user_agent("1.4.0", std::nullopt), "KORVENDIL/1.4.0 (Linux; dev)");
    EXPECT_EQ(asset_url(std::string(64, 'a')), "kvasset://localhost/" + std::string(64, 'a'));
    EXPECT_EQ(updater_target("appimage"), "linux-appimage");
    EXPECT_EQ(updater_target("deb"), "linux-deb");
    // "rpm" gets the same plain target as no package type at all, unlike "appimage" and "deb".
    EXPECT_EQ(updater_target("rpm"), "linux");
    EXPECT_EQ(updater_target(std::nullopt), "linux");
}

}  // namespace
}  // namespace korvendil::net
