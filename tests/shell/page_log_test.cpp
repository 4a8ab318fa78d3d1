#include "main/platform/page_log.hpp"

#include <gtest/gtest.h>

#include "log/log.hpp"

namespace korvendil::main::platform {
namespace {

TEST(PageLog, ABlockedAddressIsLoggedAsItsOriginOnly) {
    const std::string long_host = "https://" + std::string(200, 'a') + ".org/";
    struct Case {
        std::string_view blocked;
        std::string_view logged;
    };
    const Case cases[] = {
        {"https://cdn.example.org/p/x.png?key=secret#f", "https://cdn.example.org"},
        {"https://user:secret@example.org:8443/x", "https://example.org:8443"},
        {"https://example.org?token=t", "https://example.org"},
        {"http://[::1]:9/x", "http://[::1]:9"},
        {"wss://127.0.0.1:47443/chat", "wss://127.0.0.1:47443"},
        {"inline", "inline"},
        {"eval", "eval"},
        {"data", "data"},
        {"data:image/png;base64,AAAA", "data:"},
        {"about:blank", "about:"},
        {"", "aucune"},
        // Anything no origin holds is not written at all.
        {"https://example.org\n2026-01-01T00:00:00Z ERROR faux", "illisible"},
        {"https://exa mple.org/", "illisible"},
        {"https://éxample.org/", "illisible"},
        {"HTTPS://example.org/", "illisible"},
        {"https://", "illisible"},
        {"://example.org", "illisible"},
        {"mot de passe : hunter2", "illisible"},
        {"inline-secret", "illisible"},
        {long_host, "illisible"},
    };
    for (const auto& c : cases) EXPECT_EQ(logged_blocked_origin(c.blocked), c.logged) << c.blocked;
}

TEST(PageLog, OnlyKnownDirectivesAreNamed) {
    EXPECT_EQ(logged_directive("img-src"), "img-src");
    EXPECT_EQ(logged_directive("script-src-elem"), "script-src-elem");
    EXPECT_EQ(logged_directive("frame-ancestors"), "frame-ancestors");
    for (std::string_view other : {"", "IMG-SRC", "img-src ", "img-src; secret", "clé=abc"})
        EXPECT_EQ(logged_directive(other), "autre") << other;
}

TEST(PageLog, ReadsTheTwoKindsAndNothingElse) {
    auto violation = read_page_log_report(*json::parse_json(
        R"({"kind": "policy-violation", "directive": "img-src", "origin": "https://x.example/a?k=1",)"
        R"( "sample": "secret", "blockedURI": "https://x.example/a?k=1"})"));
    ASSERT_TRUE(violation);
    const auto* read = std::get_if<PolicyViolation>(&*violation);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->directive, "img-src");
    EXPECT_EQ(read->origin, "https://x.example");

    auto first = read_page_log_report(*json::parse_json(R"({"kind": "first-screen", "text": "x"})"));
    ASSERT_TRUE(first);
    EXPECT_TRUE(std::holds_alternative<FirstScreen>(*first));

    for (const char* refused : {R"({})", R"({"kind": "note", "text": "x"})", R"({"kind": "policy-violation"})",
                                R"({"kind": "policy-violation", "directive": 1, "origin": "inline"})",
                                R"({"kind": "policy-violation", "directive": "img-src", "origin": null})", R"([])"})
        EXPECT_FALSE(read_page_log_report(*json::parse_json(refused))) << refused;
}

TEST(PageLog, ViolationsUpToTheLimitThenOneLineAndTheFirstScreenOnce) {
    log::LogCapture capture;
    PageLog page_log;
    for (std::size_t i = 0; i < PageLog::kLoggedViolations + 10; ++i) {
        page_log.write(PolicyViolation{"img-src", "https://x.example"});
        page_log.write(FirstScreen{});
    }
    std::size_t violations = 0, dropped = 0, first_screens = 0;
    for (const auto& record : capture.records()) {
        EXPECT_EQ(record.target, "korvendil");
        if (record.message == "politique de contenu : img-src a bloqué https://x.example") ++violations;
        else if (record.message == "politique de contenu : refus suivants non consignés") ++dropped;
        else if (record.message == "premier écran de la page affiché") ++first_screens;
        else ADD_FAILURE() << record.message;
    }
    EXPECT_EQ(violations, PageLog::kLoggedViolations);
    EXPECT_EQ(dropped, 1u);
    EXPECT_EQ(first_screens, 1u);
    EXPECT_TRUE(capture.contains(log::LogLevel::info, "premier écran"));
    EXPECT_TRUE(capture.contains(log::LogLevel::warning, "img-src a bloqué"));
}

}  // namespace
}  // namespace korvendil::main::platform
