// Where no second thread can be had, large files are hashed on the extracting
// thread: the list, the digests, the progress reports and the errors are the
// same as with the hashing thread.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "archive/extract/extract.hpp"
#include "archive/extract/extract_fixture.hpp"
#include "testing/system_support.hpp"
#include "testing/zip_builder.hpp"

namespace korvendil::archive::extract {
namespace {

namespace fs = std::filesystem;
using korvendil::test::build_zip;
using korvendil::test::zip_crc32;
using korvendil::test::zip_file;
using testing::ExtractFixture;
using testing::ExtractResult;
using testing::error_message;
using testing::random_bytes;
using testing::sample_text;

using test::kNobody;

bool same_outcome(const ExtractResult& a, const ExtractResult& b) {
    if (a.has_value() != b.has_value()) return false;
    return a ? *a == *b : a.error().kind == b.error().kind && a.error().message == b.error().message;
}

TEST(ExtractArchive, GivesTheSameResultsWhenNoHashingThreadCanStart) {
    const std::string big = sample_text(3 * 131072 + 5);
    const std::string noise = random_bytes(2 * 131072 + 9, 3);
    auto wrong_crc = zip_file("mauvais.txt", big, 8);
    wrong_crc.crc = zip_crc32(big) ^ 1;
    wrong_crc.local_crc = *wrong_crc.crc;
    const std::string archives[] = {
        build_zip({.entries = {zip_file("a.txt", big, 8), zip_file("b.bin", noise, 0), zip_file("c.txt", "petit", 8)}}),
        build_zip({.entries = {zip_file("b.bin", noise, 0), wrong_crc, zip_file("jamais.txt", "x")}}),
    };
    const char* const outcomes[] = {"(no error)", "CRC différent du CRC déclaré : « mauvais.txt »"};
    for (std::size_t i = 0; i < std::size(archives); ++i) {
        const std::string& archive = archives[i];
        ExtractFixture threaded;
        threaded.tick = std::chrono::milliseconds(100);
        const ExtractResult expected = threaded.extract_zip(archive);
        ASSERT_EQ(error_message(expected), outcomes[i]);
        ASSERT_TRUE(!expected || *expected);

        // The limit on threads binds only an ordinary user, so the child
        // becomes one; its folder becomes that user's.
        ExtractFixture alone;
        alone.tick = threaded.tick;
        for (const fs::path& path : {alone.dir.path(), alone.staging, alone.outside}) {
            if (::chown(path.c_str(), kNobody, kNobody) != 0) GTEST_SKIP() << "needs root to become another user";
        }
        const auto no_threads = [] {
            const rlimit none{0, 0};
            return ::setrlimit(RLIMIT_NPROC, &none) == 0;
        };
        const int status = test::run_as_nobody(
            [&] {
                try {
                    std::thread([] {}).join();
                    return 2;  // threads can still be had here
                } catch (const std::system_error&) {
                }
                const ExtractResult got = alone.extract_zip(archive);
                return same_outcome(got, expected) && alone.reports == threaded.reports ? 0 : 1;
            },
            no_threads);
        if (status == 2 || status == -1) GTEST_SKIP() << "threads cannot be refused here";
        EXPECT_EQ(status, 0) << "expected " << error_message(expected);
    }
}

}  // namespace
}  // namespace korvendil::archive::extract
