// The archive's digest is taken as the bytes arrive: a part resumed where an
// earlier run left it is read back once to rebuild the digest, so the whole
// file is proved without a second pass, and a part changed on disk between
// runs fails the final check.
#include <random>

#include "engine/install/pipeline_digest.hpp"
#include "engine/install/pipeline_download.hpp"
#include "install/install_fixture.hpp"
#include "testing/system_support.hpp"

namespace korvendil::install_test {
namespace {

class ResumeDigestTest : public InstallTest {
protected:
    // What a paused run leaves: the archive's first `kept` bytes and the sidecar.
    void leave_part(const BuiltRelease& built, const std::string& bytes) {
        std::filesystem::create_directories(part_of(built).parent_path());
        test::write_file(part_of(built), bytes);
        test::write_file(meta_of(built), R"({"etag":"\")" + built.sha256.substr(0, 16) + R"(\"","size":)" +
                                             std::to_string(built.archive.size()) + "}");
    }
    std::string url_of(const BuiltRelease& built) { return service_->origin() + "/files/" + built.release_id + ".zip"; }
};

TEST_F(ResumeDigestTest, APartResumedAnywhereGivesTheDigestOfTheWholeFile) {
    auto spec = release_spec(1);
    // Noise does not compress: the archive spans several read-back pieces.
    std::string noise(600000, '\0');
    std::mt19937 bytes(5);
    for (auto& byte : noise) byte = static_cast<char>(bytes());
    spec.extra_files.push_back({"data/noise.bin", std::move(noise), false, false});
    const auto built = publish(spec);
    std::mt19937 random(23);
    std::vector<std::uint64_t> offsets = {1, built.archive.size() - 1, 300000 /* beyond one read-back piece */};
    for (int i = 0; i < 4; ++i) offsets.push_back(random() % built.archive.size());
    for (const std::uint64_t kept : offsets) {
        SCOPED_TRACE(kept);
        service_->clear_requests();
        leave_part(built, built.archive.substr(0, kept));
        const auto control = std::make_shared<engine::TaskControl>(engine::kTaskRun);

        auto done = engine::download_release(*engine_, "lanterne", url_of(built), part_of(built),
                                             built.archive.size(), control);

        ASSERT_TRUE(done) << done.error().message;
        EXPECT_EQ(done->end, engine::DownloadEnd::complete);
        const auto requests = downloads_of(built);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].header("Range"), "bytes=" + std::to_string(kept) + "-");
        ASSERT_TRUE(done->written) << "the part was left to be read again";
        EXPECT_EQ(fsutil::hex_digest(done->written->sha256), built.sha256);
        EXPECT_EQ(test::read_file(part_of(built)), built.archive);
    }
}

TEST_F(ResumeDigestTest, APartChangedOnDiskBetweenRunsFailsTheFinalCheck) {
    const auto built = publish(release_spec(2));
    const std::uint64_t kept = built.archive.size() / 2;
    std::string changed = built.archive.substr(0, kept);
    changed[kept / 3] = static_cast<char>(changed[kept / 3] ^ 0x20);
    leave_part(built, changed);
    const auto control = std::make_shared<engine::TaskControl>(engine::kTaskRun);

    auto done = engine::download_release(*engine_, "lanterne", url_of(built), part_of(built), built.archive.size(),
                                         control);
    ASSERT_TRUE(done && done->end == engine::DownloadEnd::complete);
    auto verified = engine::open_verified_archive(part_of(built), built.archive.size(), built.sha256, *control,
                                                  done->written);
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().kind, ErrorKind::hash_mismatch);
    EXPECT_EQ(verified.error().message, "l'archive téléchargée ne correspond pas à son empreinte signée");

    // Through the whole task the same part is refused and deleted.
    leave_part(built, changed);
    install("lanterne");
    EXPECT_EQ(finished("lanterne")->phase, "failed");
    EXPECT_FALSE(installed("lanterne"));
    EXPECT_FALSE(std::filesystem::exists(part_of(built)));
}

// The read-back never holds a request back: a pause still goes out as the
// request and is seen at the body's first piece.
TEST_F(ResumeDigestTest, APauseDuringTheReadBackIsSeenAtTheFirstPiece) {
    const auto built = publish(release_spec(3), "?drip_bytes=40000&drip_ms=1");
    const std::uint64_t kept = built.archive.size() / 2;
    leave_part(built, built.archive.substr(0, kept));
    const auto control = std::make_shared<engine::TaskControl>(engine::kTaskPause);
    service_->clear_requests();

    auto done = engine::download_release(*engine_, "lanterne", url_of(built) + "?drip_bytes=40000&drip_ms=1",
                                         part_of(built), built.archive.size(), control);

    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(done->end, engine::DownloadEnd::paused);
    EXPECT_EQ(downloads_of(built).size(), 1u);
    EXPECT_GT(std::filesystem::file_size(part_of(built)), kept);
    EXPECT_LT(std::filesystem::file_size(part_of(built)), built.archive.size());
}

}  // namespace
}  // namespace korvendil::install_test
