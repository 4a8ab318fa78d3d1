/*
 * Checks the updater's exchanges with the service from the inside out: filling the address,
 * comparing versions, then checking for a release and downloading it over the test service. A
 * check has three outcomes in two layers: an error, a success without an offer, or a success with
 * one. The service's answer has to be set before the check or download that meets it. Download
 * tests build their offer by hand, so they need no check first.
 */
#include <fmt/format.h>

#include "updater/update_flow.hpp"
#include "updater_fixture.hpp"

namespace korvendil::updater {
namespace {

using testing::kUpdatePath;
using testing::UpdaterTest;

TEST(UpdateEndpoint, FillsPlainAndPercentEncodedPlaceholders) {
    struct Case {
        const char* endpoint;
        const char* filled;
    };
    // The second row mixes %7B and %7b, so the encoded braces match in either case. The third
    // shows that a placeholder is filled at both places where it occurs and that an unknown one
    // stays in the address untouched.
    const Case cases[] = {
        {"https://s/u?target={{target}}&arch={{arch}}&current_version={{current_version}}&bundle={{bundle_type}}",
         "https://s/u?target=linux&arch=x86_64&current_version=1.8.0&bundle=appimage"},
        {"https://s/u?t=%7B%7Btarget%7D%7D&a=%7b%7barch%7d%7d&v=%7B%7Bcurrent_version%7D%7D&b=%7B%7Bbundle_type%7D%7D",
         "https://s/u?t=linux&a=x86_64&v=1.8.0&b=appimage"},
        {"https://s/{{target}}/{{target}}?x={{unknown}}", "https://s/linux/linux?x={{unknown}}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fill_endpoint(c.endpoint, "linux", "x86_64", "1.8.0", "appimage"), c.filled) << c.endpoint;
}

TEST(VersionDiffers, OnlyTheSameVersionWithTheSameBuildIsNoUpdate) {
    struct Case {
        const char* offered;
        bool differs;
    };
    // The test is for difference, not for order: with 1.8.0 installed, an offered 1.7.9 is an
    // update too, which lets the service send clients back. Build metadata counts as well,
    // although semantic versioning ignores it for precedence, so 1.8.0+b2 differs from 1.8.0.
    const Case cases[] = {
        {"1.8.0", false}, {"1.8.1", true},        {"1.7.9", true},        {"1.8.0-rc.1", true},
        {"1.8.0+b2", true}, {"2.0.0", true},
    };
    for (const auto& c : cases) EXPECT_EQ(version_differs("1.8.0", c.offered), c.differs) << c.offered;
    EXPECT_FALSE(version_differs("1.8.0+b2", "1.8.0+b2"));
    EXPECT_FALSE(version_differs("1.8.0-rc.1+x", "1.8.0-rc.1+x"));
}

class ExchangeTest : public UpdaterTest {};

TEST_F(ExchangeTest, SendsTheFilledAddressAndAcceptHeader) {
    // No release is offered here. The outer has_value tells success from failure and the inner one
    // tells whether there is an update, so both must be looked at.
    auto checked = make_updater()->check(version_differs);
    ASSERT_TRUE(checked.has_value()) << checked.error().message;
    EXPECT_FALSE(checked->has_value()) << "204: no update";
    auto sent = service().requests().at(0);
    EXPECT_EQ(sent.target, "/api/v1/launcher/update?target=linux&arch=x86_64&current_version=1.8.0&bundle=appimage");
    EXPECT_EQ(sent.header("Accept"), "application/json");
}

TEST_F(ExchangeTest, ReadsTheReleaseAtTheTopLevelOrUnderItsPlatform) {
    // The local url is already in scope in its own initialiser, so the function must be named
    // through its class.
    const std::string url = UpdaterTest::url("/files/k.AppImage");
    struct Case {
        const char* name;
        std::string body;
        std::string signature;
    };
    // Doubled braces are fmt's escape for a single one, and {0} puts the same address in twice.
    // Since the addresses are equal, only the signature shows which entry was read: with both
    // platform keys present, the one ending in -appimage wins over the plain one.
    const Case cases[] = {
        {"top level", fmt::format(R"({{"version":"1.9.0","notes":"N","url":"{}","signature":"top"}})", url), "top"},
        {"platform with the package kind",
         fmt::format(R"({{"version":"1.9.0","notes":"N","platforms":{{"linux-x86_64":{{"url":"{0}","signature":"plain"}},)"
                     R"("linux-x86_64-appimage":{{"url":"{0}","signature":"kind"}}}}}})",
                     url),
         "kind"},
        {"platform without the package kind",
         fmt::format(R"({{"version":"1.9.0","notes":"N","platforms":{{"linux-x86_64":{{"url":"{}","signature":"plain"}}}}}})",
                     url),
         "plain"},
    };
    for (const auto& c : cases) {
        offer(200, c.body);
        auto checked = make_updater()->check(version_differs);
        ASSERT_TRUE(checked.has_value()) << c.name << ": " << checked.error().message;
        ASSERT_TRUE(checked->has_value()) << c.name;
        EXPECT_EQ((*checked)->version, "1.9.0") << c.name;
        EXPECT_EQ((*checked)->notes, "N") << c.name;
        EXPECT_EQ((*checked)->url, url) << c.name;
        EXPECT_EQ((*checked)->signature, c.signature) << c.name;
    }
}

TEST_F(ExchangeTest, TheSameVersionIsNoUpdate) {
    // The address and signature are both present, so the equal version alone makes this no update.
    offer(200, R"({"version":"1.8.0","url":"https://x/p","signature":"s"})");
    auto checked = make_updater()->check(version_differs);
    ASSERT_TRUE(checked.has_value());
    EXPECT_FALSE(checked->has_value());
}

TEST_F(ExchangeTest, FailsOnBadAnswers) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        const char* why;
    };
    // The 500 row has a body that parses, yet the status is what gets reported, so the status is
    // judged before the content. A platforms object lacking this platform ends in the same message
    // as a missing address. The "v1.9" row is otherwise complete, so its version alone causes the
    // refusal.
    const Case cases[] = {
        {"server error", 500, "{}", "a répondu 500"},
        {"not found", 404, "", "a répondu 404"},
        {"without url", 200, R"({"version":"1.9.0","signature":"s"})", "sans adresse ou sans signature"},
        {"without signature", 200, R"({"version":"1.9.0","url":"https://x/p"})", "sans adresse ou sans signature"},
        {"platform missing", 200, R"({"version":"1.9.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})",
         "sans adresse ou sans signature"},
        {"version that is not one", 200, R"({"version":"v1.9","url":"https://x/p","signature":"s"})",
         "version de mise à jour invalide"},
        {"not JSON", 200, "<html>", "description de mise à jour invalide"},
    };
    for (const auto& c : cases) {
        offer(c.status, c.body);
        auto checked = make_updater()->check(version_differs);
        ASSERT_FALSE(checked.has_value()) << c.name;
        EXPECT_NE(checked.error().message.find(c.why), std::string::npos) << c.name << ": " << checked.error().message;
    }
}

TEST_F(ExchangeTest, ACheckThatTakesTooLongFails) {
    test_service::FaultRule rule;
    // The delay outlasts the time the fixture's settings allow for a check. The result must be an
    // error, since an empty success would read as "no update".
    rule.stall_before_head_ms = 2500;
    service().set_rule(kUpdatePath, rule);
    auto checked = make_updater()->check(version_differs);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().kind, ErrorKind::network);
}

TEST_F(ExchangeTest, DownloadsWithEveryPieceAndTheAnnouncedLength) {
    std::string package(700000, 'p');
    service().add_file("big.AppImage", package, "\"b\"");
    UpdateOffer release{"1.9.0", {}, {}, url("/files/big.AppImage"), "s"};
    std::uint64_t received = 0;
    std::optional<std::uint64_t> announced;
    // The first argument is the length of one piece, not a running total, so the pieces are added
    // up and must reach 700000. The total is optional because a response may come without an
    // announced length.
    auto got = make_updater()->download(release, [&](std::uint64_t length, std::optional<std::uint64_t> total) {
        received += length;
        announced = total;
    });
    ASSERT_TRUE(got.has_value()) << got.error().message;
    // Comparing inside EXPECT_TRUE keeps a failure from printing both 700000-byte strings.
    EXPECT_TRUE(*got == package);
    EXPECT_EQ(received, package.size());
    EXPECT_EQ(announced, package.size());
    EXPECT_EQ(service().requests().back().header("Accept"), "application/octet-stream");
}

TEST_F(ExchangeTest, DownloadRefusals) {
    service().add_file("p.AppImage", std::string(5000, 'x'), "\"p\"");
    // The served file has 5000 bytes against a limit of 4096. With a chunked response no length is
    // announced, so the limit has to hold while the bytes arrive, not just against the header.
    auto limited = settings();
    limited.package_limit = 4096;
    test_service::FaultRule chunked;
    chunked.chunked = true;
    struct Case {
        const char* name;
        std::string url;
        SelfUpdaterSettings settings;
        std::optional<test_service::FaultRule> rule;
        const char* why;
    };
    // Adding "0" straight after url("") gives an address that still begins with the service's
    // origin but belongs to another one. Comparing prefixes alone would let it through.
    const Case cases[] = {
        {"missing package", url("/files/absent.AppImage"), settings(), std::nullopt, "statut HTTP 404"},
        {"another host", "https://example.invalid/files/p.AppImage", settings(), std::nullopt, "hors du service"},
        {"plain http", "http://127.0.0.1:1/files/p.AppImage", settings(), std::nullopt, "hors du service"},
        {"origin as a prefix of another host", url("") + "0/files/p.AppImage", settings(), std::nullopt,
         "hors du service"},
        {"announced beyond the limit", url("/files/p.AppImage"), limited, std::nullopt, "trop volumineux"},
        {"unannounced beyond the limit", url("/files/p.AppImage"), limited, chunked, "trop volumineux"},
    };
    for (const auto& c : cases) {
        // Rules outlast a case, so they are cleared before each one; otherwise a rule set for one
        // row would shape the next.
        service().clear_rules();
        if (c.rule) service().set_rule("/files/p.AppImage", *c.rule);
        auto got = make_updater(c.settings)->download(UpdateOffer{"1.9.0", {}, {}, c.url, "s"}, {});
        ASSERT_FALSE(got.has_value()) << c.name;
        EXPECT_NE(got.error().message.find(c.why), std::string::npos) << c.name << ": " << got.error().message;
        // These refusals must not be worded as signature failures, which are a different kind of
        // error.
        EXPECT_EQ(got.error().message.find("signature"), std::string::npos) << c.name;
    }
}

}  // namespace
}  // namespace korvendil::updater
