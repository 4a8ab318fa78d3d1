// The image scheme against the real transport and the HTTPS test service.
#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fsutil/sha256.hpp"
#include "main/image_scheme.hpp"
#include "main/setup_app.hpp"
#include "net/platform_client.hpp"
#include "net/service_http_client.hpp"
#include "service/test_service.hpp"
#include "testing/engine/engine_fixture.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::main {
namespace {

using engine::testing::EventRecorder;
using engine::testing::ManualTime;

// The length 8 covers the PNG signature alone. What follows is not real picture data; the content
// type depends on the leading bytes.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";

// Gives the name under which an image is requested, looked up and cached: the SHA-256 of its full
// address as 64 lower-case hex digits.
std::string name_of(const std::string& address) {
    fsutil::Sha256 digest;
    digest.update(std::span(reinterpret_cast<const std::uint8_t*>(address.data()), address.size()));
    return fsutil::hex_digest(*digest.finish());
}

// Counts the requests that reached the service for one path, which is how the tests tell a fetch
// from an answer out of the cache.
std::size_t requests_for(const test_service::TestService& service, const std::string& path) {
    std::size_t n = 0;
    for (const auto& request : service.requests())
        if (request.path == path) ++n;
    return n;
}

// Builds an engine whose image tables point at a local HTTPS service. The order of setup matters:
// certificates come before the service, and the service before every address, since an address
// starts with the running service's origin and an image name is the digest of that address.
class ImageSchemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir_ / "tls");
        ASSERT_EQ(test_service::make_test_certificates(dir_ / "tls", certificates_), "");
        service_ = test_service::TestService::start(certificates_);
        ASSERT_NE(service_, nullptr);
        // This is the one file served from the start. The other names in the catalogue get their
        // file or their fault in the tests that need them.
        service_->add_file("poster.png", kPng, "\"p1\"");
        auto http = net::PlatformHttpClient::create(shell_http_settings(service_->origin(), "KORVENDIL/1.8.0 (Linux; dev)"),
                                                    certificates_.ca_file);
        ASSERT_TRUE(http);
        engine::EngineState state;
        auto catalog = std::make_shared<engine::Catalog>();
        // The news part is optional and must exist before its image table is filled further down.
        state.news.emplace();
        // The news and creator tables are keyed by the hex name, while the catalogue below is
        // keyed by the digest decoded from that name.
        state.creators["ana"].images[name_of(address("avatar.png"))] = address("avatar.png");
        for (const char* file : {"poster.png", "missing.png", "huge.bin", "broken.png", "empty.png"})
            catalog->images[*engine::image_digest_of_name(name_of(address(file)))] = address(file);
        state.catalog = std::move(catalog);
        state.news->images[name_of(address("news.png"))] = address("news.png");
        engine::EngineServices services{.client = std::make_shared<net::ServiceHttpClient>(std::move(*http), service_->origin()),
                                        .events = events_.sink(),
                                        .time = time_.engine_time(),
                                        .telemetry = nullptr};
        auto config = engine::testing::test_config(dir_.path());
        config.base_url = config.origin = service_->origin();
        app_ = std::make_shared<AppState>();
        app_->cache_dir = config.cache_dir;
        app_->engine = engine::make_engine(std::move(config), std::move(state), std::move(services));
        // The function captures the fixture and returns app_ when it is called, so the scheme
        // holds a way to find the state and not the state itself.
        scheme_ = std::make_shared<ImageScheme>([this] { return app_; });
    }

    std::string address(const std::string& file) const { return service_->origin() + "/files/" + file; }
    // Uses app_, so it can be called only once SetUp has filled it.
    std::filesystem::path cached(const std::string& name) const { return app_->cache_dir / "images" / (name + ".img"); }

    // Members are destroyed from last to first, so the fixture lets go of the scheme and the
    // application state before the service and the temporary folder they use.
    test::TempDir dir_;
    test_service::TestCertificates certificates_;
    std::unique_ptr<test_service::TestService> service_;
    ManualTime time_;
    EventRecorder events_;
    std::shared_ptr<AppState> app_;
    std::shared_ptr<ImageScheme> scheme_;
};

TEST_F(ImageSchemeTest, AMissIsFetchedOnceThenServedFromTheCache) {
    const std::string name = name_of(address("poster.png"));
    auto first = scheme_->serve_cached_image(name);
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, kPng);
    EXPECT_EQ(first.content_type, "image/png");
    EXPECT_EQ(first.headers, (std::vector<std::pair<std::string, std::string>>{
                                 {"Cache-Control", "max-age=31536000, immutable"}, {"X-Content-Type-Options", "nosniff"}}));
    EXPECT_EQ(test::read_file(cached(name)), kPng);

    auto second = scheme_->serve_cached_image(name);
    EXPECT_EQ(second.status, 200);
    EXPECT_EQ(second.body, kPng);
    // Two answers but one request: the second came from the file written by the first.
    EXPECT_EQ(requests_for(*service_, "/files/poster.png"), 1u);
}

TEST_F(ImageSchemeTest, ACachedFileIsServedWithoutAnyLookup) {
    const std::string name(64, 'c');  // known to no table
    test::write_file(cached(name), "\xFF\xD8\xFF");
    auto answer = scheme_->serve_cached_image(name);
    EXPECT_EQ(answer.status, 200);
    // The type is worked out from the three bytes in the file; no type is stored beside it.
    EXPECT_EQ(answer.content_type, "image/jpeg");
    EXPECT_TRUE(service_->requests().empty());
}

TEST_F(ImageSchemeTest, NewsAndCreatorImagesAreLookedUpToo) {
    service_->add_file("news.png", kPng, "");
    service_->add_file("avatar.png", kPng, "");
    EXPECT_EQ(scheme_->serve_cached_image(name_of(address("news.png"))).status, 200);
    EXPECT_EQ(scheme_->serve_cached_image(name_of(address("avatar.png"))).status, 200);
}

TEST_F(ImageSchemeTest, BadNamesAndUnknownNamesAnswer404) {
    std::string poster = name_of(address("poster.png"));
    std::string upper = poster;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // In order: one digit short, one too many, a letter outside hex, capitals, a path of the right
    // length (3 + 61 = 64), an empty name, and a well-formed name that is in no table.
    for (const std::string& name : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g", upper,
                                    std::string("../") + std::string(61, 'a'), std::string(), std::string(64, 'd')}) {
        auto answer = scheme_->serve_cached_image(name);
        EXPECT_EQ(answer.status, 404) << name;
        EXPECT_TRUE(answer.body.empty() && answer.headers.empty() && answer.content_type.empty()) << name;
    }
    EXPECT_TRUE(service_->requests().empty()) << "nothing is fetched for a refused name";
    EXPECT_FALSE(std::filesystem::exists(app_->cache_dir / "images")) << "nothing is written";
}

TEST_F(ImageSchemeTest, FailedOversizeAndEmptyFetchesAnswer404AndStoreNothing) {
    // One byte over the limit is the smallest size that must be refused.
    service_->add_generated_file("huge.bin", kImageFetchLimit + 1, "");
    service_->add_file("empty.png", "", "");
    test_service::FaultRule failing;
    failing.status = 500;
    service_->set_rule("/files/broken.png", failing);
    // All four names are in the catalogue, so they pass the lookup and the 404 comes from the
    // fetch: no such file, too large, a 500 answer, and an empty body. A stored failure would be
    // served from the cache later, so no file may remain.
    for (const char* file : {"missing.png", "huge.bin", "broken.png", "empty.png"}) {
        const std::string name = name_of(address(file));
        EXPECT_EQ(scheme_->serve_cached_image(name).status, 404) << file;
        EXPECT_FALSE(std::filesystem::exists(cached(name))) << file;
    }
}

TEST_F(ImageSchemeTest, FiftyConcurrentRequestsForOneImageMakeOneFetch) {
    test_service::FaultRule slow;
    slow.stall_before_head_ms = 200;  // every request arrives while the fetch runs
    service_->set_rule("/files/poster.png", slow);
    const std::string name = name_of(address("poster.png"));
    std::vector<std::future<platform::SchemeResponse>> answers;
    for (int i = 0; i < 50; ++i) {
        // A promise cannot be copied, so it is held by a shared pointer and the callback that
        // captures it stays copyable. set_value throws on a second call, so one request must not
        // be answered twice.
        auto promise = std::make_shared<std::promise<platform::SchemeResponse>>();
        answers.push_back(promise->get_future());
        // start_request takes the path with its leading slash, while serve_cached_image takes the
        // bare name.
        scheme_->start_request("/" + name, [promise](platform::SchemeResponse r) { promise->set_value(std::move(r)); });
    }
    for (auto& answer : answers) {
        auto response = answer.get();
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, kPng);
    }
    EXPECT_EQ(requests_for(*service_, "/files/poster.png"), 1u);
}

TEST_F(ImageSchemeTest, NothingIsServedBeforeTheAppStateIsRegistered) {
    // The state function returns a null pointer here, as it does before setup has registered the
    // state; the scheme must answer 404 and not follow the pointer.
    ImageScheme early([] { return std::shared_ptr<AppState>(); });
    EXPECT_EQ(early.serve_cached_image(name_of(address("poster.png"))).status, 404);
}

TEST(ImageContentType, ByTheLeadingBytes) {
    struct Case {
        std::string body;
        const char* type;
    };
    // Four bytes are enough for PNG and three for JPEG. WebP needs twelve: "RIFF", four bytes of
    // any value, then "WEBP", so the eleven-byte case falls back to the general type.
    const Case cases[] = {
        {"\x89PNG", "image/png"},
        {"\x89PN", "application/octet-stream"},
        {"\xFF\xD8\xFF", "image/jpeg"},
        {"RIFF0000WEBP", "image/webp"},
        {"RIFF0000WEB", "application/octet-stream"},
        {"RIFF0000WEBPx", "image/webp"},
        {"GIF89a", "application/octet-stream"},
        {"", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(image_content_type(c.body), c.type) << c.body;
}

}  // namespace
}  // namespace korvendil::main
