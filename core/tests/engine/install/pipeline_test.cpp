// The install pipeline's rules that need neither the network nor a whole run:
// resume offsets, free-space margins, the retry schedule, the sidecar, the
// manifest comparisons and the files it writes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "engine/install/pipeline_checks.hpp"
#include "engine/install/pipeline_digest.hpp"
#include "engine/install/pipeline_download.hpp"
#include "engine/install/pipeline_record.hpp"
#include "engine/install/pipeline_stream_digest.hpp"
#include "engine/install/pipeline_swap.hpp"
#include "engine/install/pipeline_unpack.hpp"
#include "engine/layout.hpp"
#include "fsutil/sha256.hpp"
#include "manifest/test_signer.hpp"
#include "testing/engine/engine_fixture.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::engine {
namespace {

using namespace std::chrono_literals;

// Only a chosen folder gets the launcher's name appended; the data folder is used as it is.
// Staging and trash sit under the same Games folder as the installed games, so the moves of a swap
// stay within one library, while journals and install records are kept by game id under the
// configuration folder.
TEST(LibraryLayout, RootIsTheChosenFolderJoinedWithTheLauncherNameElseTheDataFolder) {
    store::Settings settings = store::default_settings();
    EXPECT_EQ(library_root(settings, "/d"), "/d");
    settings.library_dir = "/mnt/jeux";
    EXPECT_EQ(library_root(settings, "/d"), "/mnt/jeux/KORVENDIL");
    EXPECT_EQ(staging_dir("/r"), "/r/Games/.staging");
    EXPECT_EQ(trash_dir("/r"), "/r/Games/.trash");
    EXPECT_EQ(journal_path("/c", "lanterne"), "/c/journal/lanterne.json");
    EXPECT_EQ(install_record_path("/c", "lanterne"), "/c/installs/lanterne.json");
}

TEST(DownloadRules, ResumeOffset) {
    struct Case {
        std::uint64_t part;
        bool etag;
        std::uint64_t offset;
    };
    // A part is continued only when a tag is known and the part is no longer than the 5000 bytes
    // expected. A part of exactly 5000 is complete and keeps its offset; one of 5001 cannot belong
    // to this archive, so the download starts again at 0.
    for (auto c : {Case{1000, true, 1000}, Case{1000, false, 0}, Case{0, false, 0}, Case{5000, true, 5000},
                   Case{5001, true, 0}}) {
        EXPECT_EQ(resume_offset(c.part, 5000, c.etag), c.offset) << c.part << " " << c.etag;
    }
}

TEST(DownloadRules, FreeSpaceMustHoldTheRestAndSixtyFourMebibytes) {
    // 64 * 1024 * 1024 bytes, required on top of what will be written.
    const std::uint64_t margin = 67108864;
    // Bytes already in the part do not count again: 5000 - 1000 = 4000 are still to come. Exactly
    // that plus the margin is enough, and one byte less is not.
    EXPECT_TRUE(download_space_ok(4000 + margin, 5000, 1000));
    EXPECT_FALSE(download_space_ok(4000 + margin - 1, 5000, 1000));
    EXPECT_FALSE(download_space_ok(0, 5000, 1000));
    // Unpacking also asks for a twentieth of the unpacked size: 50000 for 1000000.
    EXPECT_TRUE(unpack_space_ok(1000000 + 50000 + margin, 1000000));
    EXPECT_FALSE(unpack_space_ok(1000000 + 50000 + margin - 1, 1000000));
    // If the sum wrapped, it would come out small and seem to fit in the free space, so an
    // overflow has to count as a refusal.
    EXPECT_FALSE(unpack_space_ok(UINT64_MAX, UINT64_MAX));  // a sum that would wrap
}

// Attempts count from 1. The wait starts at 4 s, doubles up to the cap and stays there, so five
// failures cost 4 + 8 + 16 + 32 + 32 = 92 s of waiting.
TEST(DownloadRules, RetryWaitsDoubleUpToThirtyTwoSeconds) {
    std::chrono::milliseconds total{0};
    const std::chrono::milliseconds expected[] = {4s, 8s, 16s, 32s, 32s};
    for (int attempt = 1; attempt <= 5; ++attempt) {
        EXPECT_EQ(retry_delay(attempt), expected[attempt - 1]) << attempt;
        total += retry_delay(attempt);
    }
    EXPECT_EQ(total, 92s);
}

// The quotes and the W/ prefix belong to the tag and are kept. A tag with a line break would add a
// line of its own to the request header, so it is dropped, as is one with a character outside
// ASCII. A null, a number, broken JSON or a missing file also means no tag, and without one
// resume_offset restarts from 0.
TEST(DownloadRules, SidecarTagIsReadOnlyWhenItCouldBeSentAsIs) {
    test::TempDir dir;
    struct Case {
        const char* text;
        std::optional<std::string> etag;
    };
    const Case cases[] = {
        {R"({"etag":"\"r1\"","size":5})", "\"r1\""},
        {R"({"etag":"W/\"faible\""})", "W/\"faible\""},
        {R"({"etag":null,"size":5})", std::nullopt},
        {R"({"etag":5})", std::nullopt},
        {R"({"etag":"a\r\nX: y"})", std::nullopt},
        {R"({"etag":"caf\u00e9"})", std::nullopt},
        {"[", std::nullopt},
    };
    for (const auto& c : cases) {
        test::write_file(dir / "a.zip.meta", c.text);
        EXPECT_EQ(read_sidecar_etag(dir / "a.zip.meta"), c.etag) << c.text;
    }
    EXPECT_EQ(read_sidecar_etag(dir / "absent.zip.meta"), std::nullopt);
}

// Fills in just the two values that the rollback rule compares with the record.
manifest::Manifest manifest_of(std::uint64_t revision, std::string sha256) {
    manifest::Manifest manifest;
    manifest.revision = revision;
    manifest.archive.sha256 = std::move(sha256);
    return manifest;
}

// A revision below the recorded maximum is refused and a higher one passes whatever its digest. At
// the same revision the archive must be the recorded one, unless no digest was recorded: 7 with
// digest a fails against 7 with b. An empty record accepts a first install.
TEST(ReleaseChecks, RollbackRule) {
    const std::string a(64, 'a'), b(64, 'b');
    struct Case {
        std::uint64_t revision;
        std::string sha;
        store::SecurityRecord record;
        bool passes;
    };
    const Case cases[] = {
        {7, a, {7, b, {}}, false},  // same revision, another archive
        {7, a, {7, a, {}}, true},
        {7, a, {7, "", {}}, true},  // no digest recorded
        {6, a, {7, "", {}}, false},
        {8, a, {7, b, {}}, true},
        {1, a, {}, true},
    };
    for (const auto& c : cases) {
        auto result = check_rollback(manifest_of(c.revision, c.sha), c.record);
        EXPECT_EQ(result.has_value(), c.passes) << c.revision << " " << c.record.max_revision_sha256;
        if (!result) {
            EXPECT_EQ(result.error().kind, ErrorKind::rollback_rejected);
        }
    }
}

// Numbers compare as numbers, so 1.10.0 satisfies a minimum of 1.4.2, and a pre-release ranks
// below its release. Text that is not a version is refused on either side, "v1.0.0" as a minimum
// as well as "dev" as a launcher. With no minimum the launcher's text is not judged, which is why
// "nimporte" passes.
TEST(ReleaseChecks, LauncherVersionByPrecedence) {
    struct Case {
        std::optional<std::string> minimum;
        const char* launcher;
        bool passes;
    };
    const Case cases[] = {
        {std::nullopt, "nimporte", true}, {"1.4.2", "1.4.2", true},  {"1.4.3", "1.4.2", false},
        {"1.4.2", "1.10.0", true},        {"1.4.2-rc.1", "1.4.2", true}, {"1.4.2", "1.4.2-rc.1", false},
        {"v1.0.0", "2.0.0", false},       {"1.0.0", "dev", false},
    };
    for (const auto& c : cases) {
        manifest::Manifest manifest;
        manifest.min_launcher_version = c.minimum;
        auto result = check_launcher_version(manifest, c.launcher);
        EXPECT_EQ(result.has_value(), c.passes) << c.minimum.value_or("-") << " / " << c.launcher;
    }
}

TEST(ReleaseChecks, ProvesASignedReleaseThatMatchesTheCatalogue) {
    manifest::testing::TestSigner signer;
    const std::string text =
        R"({"schema":1,"release_id":"01HQ3K5V8W9X2Y4Z6A7B8C9D0E","game_id":"lanterne","platform":"linux-x64",)"
        R"("version":"1.4.2","revision":7,"executable":"bin/lanterne","unpacked_size":10,"file_count":1,)"
        R"("created_at":"2026-11-03T14:05:09Z","key_id":"kv-test","archive":{"filename":"a.zip","size":5,)"
        R"("sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"}})";
    // The signature is made over this exact text, so the release must carry the same bytes and not
    // a manifest serialised again. The catalogue's own id, version and revision repeat what the
    // manifest says.
    CatalogRelease release{.game_id = "lanterne", .id = "01HQ3K5V8W9X2Y4Z6A7B8C9D0E", .version = "1.4.2",
                           .revision = 7, .manifest = text, .signature = signer.sign_manifest(text),
                           .key_id = "kv-test"};
    manifest::Keyring keyring{{signer.trusted_key("kv-test")}, {}};

    // The empty record sets no earlier revision, and the manifest names no minimum launcher
    // version, so neither of those checks can refuse here.
    auto proved = prove_release(release, {}, keyring, "0.1.0");
    ASSERT_TRUE(proved.has_value()) << proved.error().message;
    EXPECT_EQ(proved->revision, 7u);

    // Changes only the catalogue's side. The manifest and its signature still match each other, so
    // the error must come from comparing the two.
    release.game_id = "autre";
    EXPECT_EQ(prove_release(release, {}, keyring, "0.1.0").error(),
              (CoreError{"le manifeste ne correspond pas au catalogue", ErrorKind::manifest_invalid}));
}

// Adds up the total along with the files, so that a row's size error comes from the sizes given
// and not from an inconsistent index.
archive::zip::ArchiveIndex index_of(std::vector<std::pair<std::string, std::uint64_t>> files) {
    archive::zip::ArchiveIndex index;
    for (auto& [path, size] : files) {
        index.files.push_back(archive::zip::ArchiveFile{.path = path, .unpacked_size = size});
        index.total_unpacked += size;
    }
    return index;
}

TEST(ArchiveAgainstManifest, CountSizeAndProgramInThatOrder) {
    manifest::Manifest manifest;
    manifest.file_count = 4;
    manifest.unpacked_size = 30;
    manifest.executable = "bin/jeu";
    struct Case {
        archive::zip::ArchiveIndex index;
        std::optional<CoreError> error;
    };
    // Each bad row breaks a single value: three files that still add up to 30, four that add up to
    // 31, and a program whose name differs only in case, since paths are compared exactly.
    const Case cases[] = {
        {index_of({{"bin/jeu", 10}, {"a", 10}, {"b", 5}, {"c", 5}}), std::nullopt},
        {index_of({{"bin/jeu", 10}, {"a", 10}, {"b", 10}}),
         CoreError{"nombre de fichiers différent du manifeste (3 au lieu de 4)", ErrorKind::archive_unsafe}},
        {index_of({{"bin/jeu", 10}, {"a", 10}, {"b", 5}, {"c", 6}}),
         CoreError{"taille décompressée différente du manifeste (31 au lieu de 30)", ErrorKind::archive_unsafe}},
        {index_of({{"bin/Jeu", 10}, {"a", 10}, {"b", 5}, {"c", 5}}),
         CoreError{"l'exécutable du manifeste est absent de l'archive", ErrorKind::exe_missing}},
    };
    for (const auto& c : cases) {
        auto result = check_archive_against_manifest(c.index, manifest);
        if (!c.error) {
            EXPECT_TRUE(result.has_value());
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), *c.error);
        }
    }
    // An archive whose index could not be read has nothing to compare, and its own error must come
    // through unchanged.
    const CoreError index_error{"archive tronquée", ErrorKind::archive_corrupt};
    EXPECT_EQ(check_archive_against_manifest(fail(index_error), manifest).error(), index_error);
}

TEST(VerifiedArchive, SizeAndDigestMustBothMatch) {
    test::TempDir dir;
    const std::string bytes(3 << 20, 'z');  // several digest chunks
    test::write_file(dir / "a.zip.part", bytes);
    fsutil::Sha256 digest;
    digest.update({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    const auto sha = fsutil::hex_digest(*digest.finish());
    // A pause does not interrupt the verification, whereas a cancel ends it without an error.
    TaskControl run{kTaskRun}, pause{kTaskPause}, cancel{kTaskCancel};
    const CoreError mismatch{"l'archive téléchargée ne correspond pas à son empreinte signée", ErrorKind::hash_mismatch};

    // The result has two layers: an error when the check fails, and on success either the open
    // file or nothing when the task was cancelled. Callers have to test both before using the
    // file.
    auto good = open_verified_archive(dir / "a.zip.part", bytes.size(), sha, run);
    ASSERT_TRUE(good.has_value());
    ASSERT_TRUE(good->has_value());
    EXPECT_TRUE((*good)->valid());
    EXPECT_TRUE(open_verified_archive(dir / "a.zip.part", bytes.size(), sha, pause).value().has_value());
    EXPECT_FALSE(open_verified_archive(dir / "a.zip.part", bytes.size(), sha, cancel).value().has_value());
    // A wrong size gives the same error as a wrong digest, even though the digest here is right.
    EXPECT_EQ(open_verified_archive(dir / "a.zip.part", bytes.size() + 1, sha, run).error(), mismatch);
    EXPECT_EQ(open_verified_archive(dir / "a.zip.part", bytes.size(), std::string(64, '0'), run).error(), mismatch);
    auto missing = open_verified_archive(dir / "absent", 1, sha, run);
    ASSERT_FALSE(missing.has_value());
    // Failing to read the file is reported as such and not as a mismatch.
    EXPECT_EQ(missing.error().message, "lecture de l'archive : NotFound (code 2)");
}

// Hashes the whole text in one go, as the reference for the digests gathered piece by piece.
fsutil::Sha256Digest one_shot(std::string_view bytes) {
    fsutil::Sha256 digest;
    digest.update({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    return *digest.finish();
}

TEST(StreamDigest, FollowsThePiecesInOrderAndStartsAgainOnRestart) {
    std::string bytes;
    // 200 pieces of 997 bytes with a changing letter, so that pieces taken out of order would
    // alter the digest.
    for (int i = 0; i < 200; ++i) bytes += std::string(997, static_cast<char>('a' + i % 26));
    StreamDigest digest;
    // Must leave no trace after the restart, neither in the digest nor in the count of hashed
    // bytes.
    digest.add("tout autre début");
    digest.restart();
    for (std::size_t at = 0; at < bytes.size(); at += 997) digest.add(std::string_view(bytes).substr(at, 997));
    EXPECT_EQ(digest.hashed(), bytes.size());
    EXPECT_EQ(digest.finish(), one_shot(bytes));

    StreamDigest broken;
    broken.add("abc");
    broken.give_up();
    // After giving up there is no digest at all, rather than one that covers only some of the
    // bytes.
    EXPECT_EQ(broken.finish(), std::nullopt);
}

// Pieces of every size, gathered into batches: the digest is that of the
// bytes in order across batch boundaries, a restart drops a half-gathered
// batch, and giving up drops the digest.
TEST(StreamDigest, GathersPiecesIntoBatchesWithoutLosingOrder) {
    std::string bytes;
    // The five bytes beyond three batches leave an incomplete last batch, which finish has to
    // include. The i / 251 term keeps the content from simply repeating every 256 bytes.
    for (std::size_t i = 0; bytes.size() < 3 * StreamDigest::kBatchBytes + 5; ++i) bytes += static_cast<char>(i * 7 + i / 251);
    // Covers pieces far smaller than a batch, one byte short of it, exactly as long, and spanning
    // three at once.
    const std::size_t sizes[] = {1, 16384, StreamDigest::kBatchBytes - 1, StreamDigest::kBatchBytes, 3 * StreamDigest::kBatchBytes};
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        StreamDigest digest;
        digest.add(std::string_view(bytes).substr(0, StreamDigest::kBatchBytes / 2));  // half a batch, then dropped
        digest.restart();
        for (std::size_t at = 0; at < bytes.size(); at += size) digest.add(std::string_view(bytes).substr(at, size));
        EXPECT_EQ(digest.hashed(), bytes.size());
        EXPECT_EQ(digest.finish(), one_shot(bytes));

        StreamDigest broken;
        // One byte more than a batch, so giving up is tested after a full batch has been gathered
        // as well as with a remainder.
        broken.add(std::string_view(bytes).substr(0, StreamDigest::kBatchBytes + 1));
        broken.give_up();
        EXPECT_EQ(broken.finish(), std::nullopt);
    }
}

TEST(VerifiedArchive, ADigestTakenWhileWritingCountsOnlyForTheSameFile) {
    test::TempDir dir;
    const std::string bytes(5000, 'q');
    test::write_file(dir / "a.zip.part", bytes);
    struct stat info {};
    // The device and inode numbers identify the file that was written, so a different file under
    // the same name can be told apart.
    ASSERT_EQ(::stat((dir / "a.zip.part").c_str(), &info), 0);
    const auto sha = fsutil::hex_digest(one_shot(bytes));
    TaskControl run{kTaskRun};

    // The same file: its streamed digest decides, even a wrong one.
    WrittenArchive same{one_shot("autre chose"), info.st_dev, info.st_ino};
    // The bytes on disk do match the expected digest, so this refusal shows that the streamed one
    // is used without reading the file again.
    EXPECT_EQ(open_verified_archive(dir / "a.zip.part", bytes.size(), sha, run, same).error().kind,
              ErrorKind::hash_mismatch);
    same.sha256 = one_shot(bytes);
    EXPECT_TRUE(open_verified_archive(dir / "a.zip.part", bytes.size(), sha, run, same).has_value());

    // Another file in its place is read again: its own bytes decide.
    WrittenArchive other{one_shot(bytes), info.st_dev, info.st_ino + 1};
    // The record claims the right digest for an inode number that is not this file's, while the
    // file now holds other bytes. Relying on the record would accept it; hashing the file finds
    // the mismatch.
    test::write_file(dir / "a.zip.part", std::string(5000, 'r'));
    EXPECT_EQ(open_verified_archive(dir / "a.zip.part", bytes.size(), sha, run, other).error().kind,
              ErrorKind::hash_mismatch);
}

TEST(InstallFiles, JournalAndRecordLayouts) {
    auto journal = journal_json("swap", "/l/Games/lanterne", "/l/Games/.trash/lanterne-1", "/l/Games/.staging/lanterne-2",
                                "01HQ3K5V8W9X2Y4Z6A7B8C9D0E");
    // The whole text is compared, so the names and the order of the members are fixed too.
    EXPECT_EQ(json::to_json_text(journal),
              R"({"stage":"swap","target":"/l/Games/lanterne","trash":"/l/Games/.trash/lanterne-1",)"
              R"("staging":"/l/Games/.staging/lanterne-2","release_id":"01HQ3K5V8W9X2Y4Z6A7B8C9D0E"})");
    // A folder name that is not UTF-8 is written lossily.
    auto lossy = journal_json("recorded", std::filesystem::path("/l/Games/\xff"), "/t", "/s", "R");
    EXPECT_EQ(*json::get_json_str(lossy, "target"), "/l/Games/\xEF\xBF\xBD");

    archive::extract::ExtractedFile file{.path = "bin/jeu", .size = 3, .sha256 = {}};
    // The other 31 bytes stay zero, so the digest reads "ab" followed by 62 zeros, 64 digits in
    // all.
    file.sha256[0] = 0xab;
    std::vector<archive::extract::ExtractedFile> files{file};
    // Each file is stored as a bare triple of path, size and hex digest, so a reader depends on
    // the position of each value.
    EXPECT_EQ(json::to_json_text(install_record_json("R", files)),
              R"({"release_id":"R","files":[["bin/jeu",3,"ab)" + std::string(62, '0') + R"("]]})");
}

TEST(InstallFiles, JournalIsWrittenPrettyWithoutABackupCopy) {
    test::TempDir dir;
    const auto path = dir / "config" / "journal" / "lanterne.json";

    // Nothing here creates config/journal beforehand, so the write has to make the missing folders
    // itself.
    ASSERT_TRUE(write_journal(path, journal_json("swap", "/a", "/b", "/c", "R")).has_value());

    const auto text = test::read_file(path);
    EXPECT_TRUE(text.starts_with("{\n  \"stage\": \"swap\","));
    EXPECT_TRUE(text.ends_with("}\n"));
    // The journal must be the only entry in its folder: besides a backup, a leftover temporary
    // file would also fail this.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);
}

}  // namespace
}  // namespace korvendil::engine
