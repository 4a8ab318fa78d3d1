/*
 * Builds the shared surroundings of the updater tests: a temporary directory, certificates, a
 * running service and a minisign key pair, made once per test suite and held in static pointers.
 * SetUp clears what the previous test left in the service. A test then scripts an answer with
 * offer or offer_package, the latter signing with the shared key, and gets an updater aimed at
 * that service from make_updater.
 */
#include "updater_fixture.hpp"

#include <cstdlib>

#include <fmt/format.h>
#include <sodium.h>

#include "net/platform_client.hpp"

namespace korvendil::updater::testing {

namespace fs = std::filesystem;

std::string base64(std::string_view bytes) {
    // The encoded length counts a closing NUL: 3 bytes need 4 characters, so 5 are reserved and 4
    // kept.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the final NUL
    return out;
}

int run_command(const std::string& command) {
    int status = std::system(command.c_str());
    // A shell ended by a signal has no exit status and gives -1, which no real status (0 to 255)
    // can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

MinisignPair make_minisign_pair(const fs::path& dir, const std::string& name) {
    MinisignPair pair{dir / (name + ".pub"), dir / (name + ".key"), {}};
    // -W makes a key without a password, so signing with it needs no prompt, and -f overwrites
    // files already there under the same name.
    int status = run_command(fmt::format("minisign -G -f -W -p '{}' -s '{}' >/dev/null 2>&1 </dev/null",
                                         pair.public_file.string(), pair.secret_file.string()));
    EXPECT_EQ(status, 0) << "minisign -G";
    pair.update_key = base64(test::read_file(pair.public_file));
    return pair;
}

std::string sign_package(const MinisignPair& pair, const fs::path& dir, std::string_view bytes, bool legacy) {
    // The counter gives each call its own file, package-1, package-2 and so on, so no signature
    // overwrites an earlier one.
    static int counter = 0;
    const fs::path file = dir / fmt::format("package-{}", ++counter);
    test::write_file(file, bytes);
    int status = run_command(fmt::format("minisign -S {} -s '{}' -m '{}' -t 'KORVENDIL 1.9.0' >/dev/null 2>&1 </dev/null",
                                         legacy ? "-l" : "", pair.secret_file.string(), file.string()));
    EXPECT_EQ(status, 0) << "minisign -S";
    return base64(test::read_file(file.string() + ".minisig"));
}

void UpdaterTest::SetUpTestSuite() {
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure.
    ASSERT_GE(sodium_init(), 0);
    dir_ = new test::TempDir();
    certificates_ = new test_service::TestCertificates();
    ASSERT_EQ(test_service::make_test_certificates(dir_->path(), *certificates_), "");
    // The raw pointer owns the service from here until TearDownTestSuite deletes it.
    service_ = test_service::TestService::start(*certificates_).release();
    ASSERT_NE(service_, nullptr);
    key_ = new MinisignPair(make_minisign_pair(dir_->path(), "update"));
}

void UpdaterTest::TearDownTestSuite() {
    // Deletion runs in reverse order of creation, so the service goes before the certificates and
    // directory it was started with.
    delete key_;
    delete service_;
    delete certificates_;
    delete dir_;
}

void UpdaterTest::SetUp() {
    service_->clear_rules();
    service_->clear_replies();
    service_->clear_requests();
}

SelfUpdaterSettings UpdaterTest::settings() {
    SelfUpdaterSettings settings;
    // This is plain concatenation, so the doubled braces reach the updater as written; in
    // offer_package the same pair is a fmt escape for one brace.
    settings.endpoint = service_->origin() +
                        "/api/v1/launcher/update?target={{target}}&arch={{arch}}&current_version={{current_version}}"
                        "&bundle={{bundle_type}}";
    settings.origin = service_->origin();
    settings.current_version = "1.8.0";
    settings.bundle_type = "appimage";
    settings.update_key = key_->update_key;
    return settings;
}

std::shared_ptr<const SelfUpdater> UpdaterTest::make_updater(SelfUpdaterSettings settings) {
    net::HttpClientSettings http;
    http.user_agent = net::make_user_agent("1.8.0", "appimage");
    http.origin = service_->origin();
    http.connect_timeout = std::chrono::milliseconds(2000);
    http.stall_timeout = std::chrono::milliseconds(1000);
    http.get_timeout = std::chrono::milliseconds(1500);
    auto client = net::PlatformHttpClient::create(http, certificates_->ca_file);
    EXPECT_TRUE(client.has_value());
    return std::make_shared<SelfUpdater>(std::move(*client), std::move(settings));
}

void UpdaterTest::offer(int status, const std::string& body) {
    service_->set_reply(kUpdatePath, test_service::ScriptedReply{status, body, {{"Content-Type", "application/json"}}});
}

void UpdaterTest::offer_package(const std::string& version, const std::string& name, const std::string& package) {
    service_->add_file(name, package, "\"" + name + "\"");
    // The version and name go into the JSON unescaped, so they must hold no quotes or backslashes;
    // the Base64 signature has none.
    offer(200, fmt::format(R"({{"version":"{}","notes":"Nouveautés","pub_date":"2026-03-01T10:00:00Z",)"
                           R"("url":"{}","signature":"{}"}})",
                           version, url("/files/" + name), sign_package(key(), dir(), package)));
}

}  // namespace korvendil::updater::testing
