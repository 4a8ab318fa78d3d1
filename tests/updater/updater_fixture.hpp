// The updater against the real HTTPS test service, with signatures made by
// Debian's minisign tool and a throwaway key for each test run.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "service/test_service.hpp"
#include "testing/temp_dir.hpp"
#include "updater/self_updater.hpp"

namespace korvendil::updater::testing {

// Standard Base64 with padding.
std::string base64(std::string_view bytes);

// Runs a shell command; its exit status.
int run_command(const std::string& command);

// A minisign key pair in `dir`; `name` keeps two pairs apart.
struct MinisignPair {
    std::filesystem::path public_file;
    std::filesystem::path secret_file;
    std::string update_key;  // Base64 of the public-key file
};
MinisignPair make_minisign_pair(const std::filesystem::path& dir, const std::string& name);

// The Base64 of the signature file of `bytes` by `pair`, prehashed unless `legacy`.
std::string sign_package(const MinisignPair& pair, const std::filesystem::path& dir, std::string_view bytes,
                         bool legacy = false);

class UpdaterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    static test_service::TestService& service() { return *service_; }
    static std::string url(const std::string& path) { return service_->origin() + path; }
    static const MinisignPair& key() { return *key_; }
    static const std::filesystem::path& dir() { return dir_->path(); }

    // The updater of version 1.8.0, an AppImage install, with short time-outs.
    static SelfUpdaterSettings settings();
    static std::shared_ptr<const SelfUpdater> make_updater(SelfUpdaterSettings settings = UpdaterTest::settings());

    // Scripts the update service's answer: status and body.
    static void offer(int status, const std::string& body);
    // Serves `package` at /files/{name} and offers it as `version` with a true signature.
    static void offer_package(const std::string& version, const std::string& name, const std::string& package);

    static inline test::TempDir* dir_ = nullptr;
    static inline test_service::TestCertificates* certificates_ = nullptr;
    static inline test_service::TestService* service_ = nullptr;
    static inline MinisignPair* key_ = nullptr;
};

inline constexpr const char* kUpdatePath = "/api/v1/launcher/update";

}  // namespace korvendil::updater::testing
