/*
 * Checks that recording a finished install changes the in-memory library, the set of broken games
 * and library.json together, or changes none of them. The fixture holds that shared state, and its
 * record helper calls record_installed_game with a successful earlier result; one test passes a
 * failed result instead. To make the write itself fail, FullDiskForLibrary replaces the rename
 * call for as long as it is in scope. Tests then compare the memory with what on_disk reads back.
 */
#include "store/record_install.hpp"

#include <cerrno>

#include <gtest/gtest.h>

#include "fsutil/system_calls.hpp"

#include "testing/temp_dir.hpp"

namespace korvendil::store {
namespace {

using test::TempDir;

// Leaves the fields these tests do not look at with their defaults. The release id and version
// follow the revision, so two installs of one game differ in more than a single number.
InstalledGame game(std::string id, std::uint64_t revision) {
    InstalledGame g;
    g.game_id = std::move(id);
    g.release_id = "rel-" + std::to_string(revision);
    g.version = "1.0." + std::to_string(revision);
    g.revision = revision;
    g.install_dir = "/lib/Games/" + g.game_id;
    g.installed_at = "2025-03-30T01:00:00Z";
    return g;
}

// A gtest ASSERT cannot be used in a function that returns a value, so a failed read is reported
// by EXPECT and an empty library is returned instead of reading a value that is not there.
LibraryFile on_disk(const std::filesystem::path& config_dir) {
    auto outcome = read_library_file(config_dir / kLibraryFileName);
    EXPECT_TRUE(outcome.is_loaded());
    return outcome.is_loaded() ? *outcome.value() : LibraryFile{};
}

// While it lives, every write of library.json fails as on a full disk.
struct FullDiskForLibrary {
    explicit FullDiskForLibrary(const std::filesystem::path& config_dir) : hook(calls(config_dir)) {}

    static fsutil::SystemCalls calls(const std::filesystem::path& config_dir) {
        auto calls = fsutil::real_system_calls();
        auto rename = calls.rename;
        // The real rename is captured before it is replaced, so other targets still reach it. The
        // comparison is on the path as written: the writer must rename to this exact path for the
        // failure to strike.
        calls.rename = [rename, target = config_dir / kLibraryFileName](const char* from, const char* to) {
            if (std::filesystem::path(to) != target) return rename(from, to);
            // Callers of rename learn the cause from errno, so it has to be set before returning
            // -1. It is this code that leads to the disk_space error expected below.
            errno = ENOSPC;
            return -1;
        };
        return calls;
    }
    fsutil::ScopedSystemCalls hook;
};

struct RecordInstall : ::testing::Test {
    TempDir dir;
    LibraryFile library;
    std::set<std::string> broken;
    // A default Result<void> is a success and stands for the earlier step that must have worked
    // before the library may change.
    const Result<void> written{};

    Result<void> record(InstalledGame g, std::string_view digest, const std::filesystem::path& root) {
        return record_installed_game(library, broken, dir.path(), written, std::move(g), digest, root);
    }
};

// Starts with two broken games to show that a successful install clears its own id and leaves the
// other one marked.
TEST_F(RecordInstall, AddsTheGameRaisesItsRecordClearsBrokenAndWrites) {
    broken = {"g", "other"};
    ASSERT_TRUE(record(game("g", 3), "d3", "/lib"));

    EXPECT_EQ(library.games.at("g"), game("g", 3));
    EXPECT_EQ(library.security.at("g"), (SecurityRecord{3, "d3", {}}));
    EXPECT_EQ(library.roots, (std::vector<std::filesystem::path>{"/lib"}));
    EXPECT_EQ(broken, (std::set<std::string>{"other"}));
    EXPECT_EQ(on_disk(dir.path()), library);
}

// The record holds the highest revision seen and the digest that goes with it. Revision 7 over 7
// replaces the digest, while revision 5 leaves both alone. The revoked list {2} survives in both
// cases, so the record is updated and not built anew.
TEST_F(RecordInstall, SecurityRecordFollowsOnlyAnEqualOrHigherRevision) {
    library.security["g"] = SecurityRecord{7, "old", {2}};
    ASSERT_TRUE(record(game("g", 7), "same-rev", "/lib"));
    EXPECT_EQ(library.security.at("g"), (SecurityRecord{7, "same-rev", {2}}));

    ASSERT_TRUE(record(game("g", 5), "lower", "/lib"));
    EXPECT_EQ(library.security.at("g"), (SecurityRecord{7, "same-rev", {2}}));
    EXPECT_EQ(library.games.at("g").revision, 5u);  // the entry itself is still replaced
}

// "/lib/./" names the same folder as the known "/lib/", so it is not added and the first spelling
// stays. Comparing the plain text would list the folder twice.
TEST_F(RecordInstall, AddsARootOnlyWhenNoKnownRootIsTheSamePath) {
    library.roots = {"/lib/"};
    ASSERT_TRUE(record(game("a", 1), "d", "/lib/./"));
    ASSERT_TRUE(record(game("b", 1), "d", "/other"));
    EXPECT_EQ(library.roots, (std::vector<std::filesystem::path>{"/lib/", "/other"}));
}

// The earlier failure must come back as it is, with the broken mark kept and no library file
// created. Otherwise a game whose install was not recorded would show up as installed.
TEST_F(RecordInstall, FailedInstallRecordIsReturnedUnchangedAndTouchesNothing) {
    broken = {"g"};
    const Result<void> failed = fail(ErrorKind::disk_space, "enregistrement de l'état local : StorageFull");
    auto result = record_installed_game(library, broken, dir.path(), failed, game("g", 1), "d", "/lib");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), failed.error());
    EXPECT_EQ(library, LibraryFile{});
    EXPECT_EQ(broken, (std::set<std::string>{"g"}));
    EXPECT_FALSE(std::filesystem::exists(dir / kLibraryFileName));
}

TEST_F(RecordInstall, FailedLibraryWriteKeepsMemoryAndDiskAsTheyWere) {
    ASSERT_TRUE(record(game("g", 1), "d1", "/lib"));
    const LibraryFile before = library;
    broken = {"g"};

    Result<void> result;
    {
        // The inner scope ends the simulated failure right after the call, so the later write in
        // this test goes through the real rename.
        FullDiskForLibrary full(dir.path());
        result = record(game("g", 2), "d2", "/new-root");
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::disk_space);
    // rfind with position 0 can match at the start alone, so a result of 0 means that the message
    // begins with this prefix.
    EXPECT_EQ(result.error().message.rfind("enregistrement de l'état local : ", 0), 0u) << result.error().message;
    // The new game, the raised record and the extra root must all be absent from memory. If they
    // stayed, the next successful write would store revision 2 although its recording had failed.
    EXPECT_EQ(library, before);
    EXPECT_EQ(broken, (std::set<std::string>{"g"}));
    EXPECT_EQ(on_disk(dir.path()), before);

    // The next writer, whatever it changes, cannot carry the failed install to disk.
    library.games.at("g").last_played_at = "2025-04-01T00:00:00Z";
    ASSERT_TRUE(write_library_file(dir.path(), library));
    LibraryFile stored = on_disk(dir.path());
    EXPECT_EQ(stored.games.at("g").revision, 1u);
    EXPECT_EQ(stored.security.at("g"), (SecurityRecord{1, "d1", {}}));
    EXPECT_EQ(stored.roots, (std::vector<std::filesystem::path>{"/lib"}));
}

}  // namespace
}  // namespace korvendil::store
