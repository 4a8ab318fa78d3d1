/*
 * Tests the checks and permission changes made on an extracted game folder, using real files in a
 * temporary folder. Validation turns a folder, a platform id and a relative name into a canonical
 * path or a CoreError. Its whole Result, failed or not, is handed to the permission step, which
 * also takes the archive index and the manifest. Many refusals are compared by message and kind
 * together, so the French texts are part of what is checked. Cases that need another user or a
 * mount skip themselves where the process lacks the rights.
 */
#include "platform/linux/game_executable.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/linux/test_programs.hpp"
#include "testing/system_support.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::platform::linux_ {
namespace {

namespace fs = std::filesystem;
using korvendil::test::TempDir;
using korvendil::test::write_file;
using test::mode_of;

// One text covers an absent file, an absent folder, a dangling link, a folder path holding a NUL
// and an unreadable file, so a test must set up its own cause with care: the error does not tell
// them apart.
constexpr std::string_view kMissing = "l'exécutable du jeu est introuvable";
constexpr std::string_view kOutside = "exécutable hors du dossier du jeu";

// The mode is set by chmod after the write, so the umask cannot take bits away from it. A failed
// assertion here leaves only this helper; the calling test records the failure and goes on.
void write_with_mode(const fs::path& path, std::string_view bytes, mode_t mode) {
    write_file(path, bytes);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

class GameFolder : public ::testing::Test {
protected:
    TempDir dir;
    // Built from dir, so it must stay declared after it. The game lies below dir, which leaves
    // room beside it for links and for targets outside the game folder.
    fs::path game = dir / "Games" / "lanterne";

    void SetUp() override { fs::create_directories(game); }
};

TEST_F(GameFolder, AcceptsAProgramOfThePlatformAndReturnsItsCanonicalPath) {
    // The bin folder does not exist yet, so this counts on write_file to create missing parent
    // folders.
    write_file(game / "bin" / "lanterne", testing::linux_x64_program());
    fs::create_directory_symlink(game, dir / "via-link");

    // The folder is given through a link, and the expected path has that link resolved:
    // via-link/bin/lanterne comes back as the real Games/lanterne/bin/lanterne.
    const auto result = validate_game_executable(dir / "via-link", "linux-x64", "bin/lanterne");
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(*result, fs::canonical(game / "bin" / "lanterne"));
}

TEST_F(GameFolder, AcceptsAPeProgramForWindows) {
    write_file(game / "Lanterne.exe", testing::pe_program());
    EXPECT_TRUE(validate_game_executable(game, "windows-x64", "Lanterne.exe"));
}

TEST_F(GameFolder, RefusesANameThatBreaksThePlatformsRule) {
    // Both files exist, so a refusal below can only come from the name; a lookup that ran first
    // would find a program for three of the four names.
    write_file(game / "Lanterne.exe", testing::pe_program());
    write_file(game / "lanterne", testing::linux_x64_program());  // what the NUL name would be cut to
    // The second name leads back to a file inside the game folder and is refused all the same for
    // its "..". The last one needs its explicit length of 12 (8 letters, the NUL, then ".sh"), as
    // a view built from the literal alone would stop at the NUL.
    for (std::string_view name : {std::string_view("Lanterne.exe"), std::string_view("../lanterne/Lanterne.exe"),
                                  std::string_view("bin\\x"), std::string_view("lanterne\0.sh", 12)}) {
        const auto result = validate_game_executable(game, "linux-x64", name);
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error(), (CoreError{"exécutable invalide", ErrorKind::manifest_invalid})) << name;
    }
}

TEST_F(GameFolder, ReportsAMissingProgramOrFolder) {
    auto result = validate_game_executable(game, "linux-x64", "bin/lanterne");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (CoreError{std::string(kMissing), ErrorKind::exe_missing}));

    result = validate_game_executable(dir / "nowhere", "linux-x64", "bin/lanterne");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (CoreError{std::string(kMissing), ErrorKind::exe_missing}));

    // The link itself exists but its target does not, so the test would fail if the link's own
    // presence counted as finding the program.
    fs::create_symlink(game / "gone", game / "dangling");
    result = validate_game_executable(game, "linux-x64", "dangling");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::exe_missing);
}

TEST_F(GameFolder, ReportsAGameFolderHoldingANulByteAsMissing) {
    // Cut at its NUL byte this would be another path: the game folder itself.
    write_file(game / "lanterne", testing::linux_x64_program());
    // The length 4 keeps the NUL and the "/.." after it in the string. Since lanterne exists in
    // the real folder, a system call that stopped at the NUL would find it and validation would
    // wrongly succeed.
    const fs::path cut(game.native() + std::string("\0/..", 4));
    const auto result = validate_game_executable(cut, "linux-x64", "lanterne");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (CoreError{std::string(kMissing), ErrorKind::exe_missing}));
}

TEST_F(GameFolder, RefusesALinkThatLeadsOutOfTheGameFolder) {
    write_file(dir / "elsewhere" / "tool", testing::linux_x64_program());
    fs::create_directories(game / "bin");
    fs::create_symlink(dir / "elsewhere" / "tool", game / "bin" / "lanterne");
    fs::create_directory_symlink(dir / "elsewhere", game / "out");

    // Two ways out: in the first name the last part is a link, in the second a parent folder is
    // the link and the last part is a plain file. Checking the last part alone would miss the
    // second. The target is a valid Linux program, so only its place can cause the refusal.
    for (auto name : {"bin/lanterne", "out/tool"}) {
        const auto result = validate_game_executable(game, "linux-x64", name);
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error(), (CoreError{std::string(kOutside), ErrorKind::invalid_path})) << name;
    }
}

TEST_F(GameFolder, AcceptsALinkThatStaysInside) {
    write_file(game / "bin" / "lanterne.x86_64", testing::linux_x64_program());
    // A relative target is resolved from the folder that holds the link, here bin. The result must
    // name the target, lanterne.x86_64, and not the link.
    fs::create_symlink("lanterne.x86_64", game / "bin" / "lanterne");
    const auto result = validate_game_executable(game, "linux-x64", "bin/lanterne");
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(*result, fs::canonical(game / "bin" / "lanterne.x86_64"));
}

TEST_F(GameFolder, RefusesAFolderAndTheGameFolderItself) {
    fs::create_directories(game / "bin");
    // The folder bin lies inside the game, yet it gets the same text and kind as a path outside
    // it: whatever is not a file within the folder shares this error.
    auto result = validate_game_executable(game, "linux-x64", "bin");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (CoreError{std::string(kOutside), ErrorKind::invalid_path}));

    // The link resolves to the game folder itself, the boundary case of the containment check,
    // where the resolved path equals the root instead of lying below it.
    fs::create_directory_symlink(game, game / "self");
    result = validate_game_executable(game, "linux-x64", "self");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (CoreError{std::string(kOutside), ErrorKind::invalid_path}));
}

TEST_F(GameFolder, ReportsAnUnreadableProgramAsMissing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
    write_with_mode(game / "lanterne", testing::linux_x64_program(), 0711);  // others may run, not read
    // The other user must be able to pass through the temporary folder; otherwise the program
    // would be out of reach for that reason and its own mode would not be tested.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    // Root can read a file whatever its mode, so the check has to run as another user. A failed
    // assertion in a child process would not reach the parent's test result, hence the plain
    // return code compared below.
    const int status = test::run_as_nobody([&] {
        const auto result = validate_game_executable(game, "linux-x64", "lanterne");
        const bool ok = !result && result.error() == CoreError{std::string(kMissing), ErrorKind::exe_missing};
        return ok ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

TEST_F(GameFolder, RefusesAFileThatIsNoProgramOfThePlatform) {
    // One file that passes the name rule of its platform but holds the wrong bytes, with the exact
    // error expected for it.
    struct Case {
        const char* platform;
        const char* name;
        std::string bytes;
        CoreError error;
    };
    // The text depends on which header field is wrong. The game32 row has both class 1 and machine
    // 3, yet must get the 64-bit ELF text, so the format is judged before the architecture;
    // game-arm has the right format and differs in machine only (183 instead of 62). The Windows
    // row is reported as exe_missing, while the others use incompatible_platform.
    const Case cases[] = {
        {"linux-x64", "start.sh", "#!/bin/sh\nexec ./game\n",
         {"l'exécutable du jeu n'est pas un programme Linux (ELF 64 bits)", ErrorKind::incompatible_platform}},
        {"linux-x64", "game32", testing::elf_bytes(2, 3, 1, 1),
         {"l'exécutable du jeu n'est pas un programme Linux (ELF 64 bits)", ErrorKind::incompatible_platform}},
        {"linux-x64", "game-be", testing::elf_bytes(2, 62, 2, 2),
         {"l'exécutable du jeu n'est pas un programme Linux (ELF 64 bits)", ErrorKind::incompatible_platform}},
        {"linux-x64", "game.o", testing::elf_bytes(1, 62),
         {"le fichier ELF n'est pas un programme exécutable", ErrorKind::incompatible_platform}},
        {"linux-x64", "game-arm", testing::elf_bytes(2, 183),
         {"l'exécutable du jeu est prévu pour une autre architecture de processeur", ErrorKind::incompatible_platform}},
        {"linux-x64", "Lanterne", testing::pe_program(),
         {"l'exécutable du jeu est un programme Windows : ce paquet n'est pas une version Linux",
          ErrorKind::incompatible_platform}},
        {"windows-x64", "Lanterne.exe", testing::linux_x64_program(),
         {"l'exécutable du jeu n'est pas un programme Windows", ErrorKind::exe_missing}},
        {"macos-arm64", "L.app/Contents/MacOS/L", testing::linux_x64_program(),
         {"l'exécutable du jeu n'est pas un programme macOS", ErrorKind::incompatible_platform}},
    };
    for (const auto& c : cases) {
        write_file(game / c.name, c.bytes);
        const auto result = validate_game_executable(game, c.platform, c.name);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name;
    }
    // ELF type 3 is shared by position-independent programs and shared libraries. Accepting type 2
    // alone would refuse programs built as position-independent.
    write_file(game / "pie", testing::elf_bytes(3, 62));
    EXPECT_TRUE(validate_game_executable(game, "linux-x64", "pie"));
}

// The index entry of one extracted file, as the archive reader gives it.
archive::zip::ArchiveFile archived(std::string path, bool unix_regular, std::uint16_t mode) {
    // Fields not set here keep their defaults, so these tests describe an entry by path, mode and
    // Unix flag alone.
    archive::zip::ArchiveFile file;
    file.path = std::move(path);
    file.unix_regular = unix_regular;
    file.mode = mode;
    return file;
}

// A folder where the files differ in the reason they are enabled or left alone. None starts at
// 0755, so a change to that mode is visible in every case.
class Permissions : public GameFolder {
protected:
    manifest::Manifest manifest;
    archive::zip::ArchiveIndex index;

    void SetUp() override {
        // An override replaces the base SetUp, so it must be called, and first: it creates the
        // game folder that the writes below use.
        GameFolder::SetUp();
        manifest.platform = "linux-x64";
        manifest.executable = "bin/lanterne";
        // The program starts without execute rights here, and the index records 0644 for it too.
        // It can then become 0755 only because the manifest names it, not because the archive
        // marked it executable.
        write_with_mode(game / "bin" / "lanterne", testing::linux_x64_program(), 0600);
        write_with_mode(game / "bin" / "helper", testing::elf_bytes(3, 62), 0600);
        write_with_mode(game / "bin" / "helper-arm", testing::elf_bytes(2, 183), 0600);
        write_with_mode(game / "data" / "level.dat", "level data", 0644);
        write_with_mode(game / "tools" / "run.sh", "#!/bin/sh\n", 0700);
        write_with_mode(game / "bin" / "dos-helper", testing::pe_program(), 0600);
        write_with_mode(game / "bin" / "from-windows", testing::elf_bytes(2, 62), 0600);
        // These modes are what the archive claims and differ on purpose from those on disk. The
        // from-windows entry is a valid Linux program marked 0755 but has no Unix flag. The
        // not-extracted entry has no file behind it, so a successful result shows that such an
        // entry is skipped and is no error.
        index.files = {
            archived("bin/lanterne", true, 0644),   archived("bin/helper", true, 0755),
            archived("bin/helper-arm", true, 0755), archived("data/level.dat", true, 0755),
            archived("tools/run.sh", true, 0700),   archived("bin/dos-helper", true, 0755),
            archived("bin/from-windows", false, 0755), archived("bin/not-extracted", true, 0755),
        };
    }
};

TEST_F(Permissions, EnablesTheProgramAndTheOtherProgramsOfThePlatformOnly) {
    const auto validated = validate_game_executable(game, manifest.platform, manifest.executable);
    ASSERT_TRUE(validated) << validated.error().message;
    const auto result = set_game_permissions(validated, game, index, manifest);
    ASSERT_TRUE(result) << result.error().message;

    EXPECT_EQ(mode_of(game / "bin" / "lanterne"), 0755u);
    EXPECT_EQ(mode_of(game / "bin" / "helper"), 0755u);
    EXPECT_EQ(mode_of(game / "bin" / "helper-arm"), 0600u);  // another architecture
    EXPECT_EQ(mode_of(game / "data" / "level.dat"), 0644u);  // data marked executable
    EXPECT_EQ(mode_of(game / "tools" / "run.sh"), 0700u);    // a script is left as extracted
    EXPECT_EQ(mode_of(game / "bin" / "dos-helper"), 0600u);
    EXPECT_EQ(mode_of(game / "bin" / "from-windows"), 0600u);  // no Unix mode in the archive
    EXPECT_TRUE(is_executable(*validated));
}

TEST_F(Permissions, LeavesAWindowsPackageAlone) {
    // SetUp has already filled the folder and index for Linux, and they stay so. The helper would
    // be enabled for linux-x64; its unchanged 0600 shows that the platform stops the whole step,
    // not just the change to the main program.
    manifest.platform = "windows-x64";
    manifest.executable = "Lanterne.exe";
    write_with_mode(game / "Lanterne.exe", testing::pe_program(), 0600);
    index.files.push_back(archived("Lanterne.exe", true, 0644));
    const auto validated = validate_game_executable(game, manifest.platform, manifest.executable);
    ASSERT_TRUE(validated);
    ASSERT_TRUE(set_game_permissions(validated, game, index, manifest));
    EXPECT_EQ(mode_of(game / "Lanterne.exe"), 0600u);
    EXPECT_EQ(mode_of(game / "bin" / "helper"), 0600u);
}

TEST_F(Permissions, PassesOnAFailedValidationAndChangesNothing) {
    // The failure is made by hand while the files on disk are in order. If the step ignored it and
    // went on, the modes checked below would change.
    const Result<fs::path> validated = fail(ErrorKind::invalid_path, std::string(kOutside));
    const auto result = set_game_permissions(validated, game, index, manifest);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), validated.error());
    EXPECT_EQ(mode_of(game / "bin" / "lanterne"), 0600u);
    EXPECT_EQ(mode_of(game / "bin" / "helper"), 0600u);
}

TEST_F(Permissions, ReportsAFailedPermissionChangeWithItsContext) {
    // A successful validation of a path that does not exist stands for a file removed between the
    // two steps. The mode change then fails with ENOENT, which is the code 2 in the expected text.
    const Result<fs::path> validated = game / "bin" / "vanished";
    const auto result = set_game_permissions(validated, game, index, manifest);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (CoreError{"droits d'exécution du jeu : NotFound (code 2)", ErrorKind::io}));
}

TEST_F(Permissions, ReportsAFailedChangeOfAnotherProgramWithItsOwnContext) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
    // The game's program is the child's own; the helper, readable but someone
    // else's, cannot have its mode changed.
    ASSERT_EQ(::chown((game / "bin" / "lanterne").c_str(), 65534, 65534), 0);
    // The child must read the helper's header to recognise a program, which the 0600 from SetUp
    // would prevent. The owner stays root, so changing the mode then fails with EPERM, the code 1
    // expected below.
    ASSERT_EQ(::chmod((game / "bin" / "helper").c_str(), 0644), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const int status = test::run_as_nobody([&] {
        const auto validated = validate_game_executable(game, manifest.platform, manifest.executable);
        // Code 4 means validation failed before the step under test, and code 1 means the step
        // gave the wrong outcome.
        if (!validated) return 4;
        const auto result = set_game_permissions(validated, game, index, manifest);
        const CoreError expected{"droits d'exécution d'un programme du jeu : PermissionDenied (code 1)", ErrorKind::io};
        if (result || result.error() != expected) {
            // Printed directly, as the parent sees only the exit status and not the message.
            std::fprintf(stderr, "got: %s\n", result ? "success" : result.error().message.c_str());
            return 1;
        }
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(mode_of(game / "bin" / "lanterne"), 0755u);  // changed before the helper was reached
    EXPECT_EQ(mode_of(game / "bin" / "helper"), 0644u);
}

TEST(IsExecutable, FollowsTheSystemsCheck) {
    TempDir dir;
    write_with_mode(dir / "run", testing::linux_x64_program(), 0755);
    // The kernel lets even root execute a file only if some execute bit is set, so 0644 gives the
    // same answer whichever user runs the test.
    write_with_mode(dir / "data", "x", 0644);
    EXPECT_TRUE(is_executable(dir / "run"));
    EXPECT_FALSE(is_executable(dir / "data"));
    EXPECT_FALSE(is_executable(dir / "missing"));
    // Cut at the NUL, this path would be the executable "run" and the answer would be true. The
    // length 2 keeps the NUL and the "x" in the string.
    EXPECT_FALSE(is_executable(fs::path(std::string((dir / "run").native()) + std::string("\0x", 2))));
}

TEST(MakeExecutable, GivesTheRightsWhenMissing) {
    TempDir dir;
    write_with_mode(dir / "run", testing::linux_x64_program(), 0600);
    ASSERT_TRUE(make_executable(dir / "run"));
    EXPECT_EQ(mode_of(dir / "run"), 0755u);

    // The owner can already run a 0700 file, so its narrower mode must survive; setting 0755
    // without looking first would open it to other users.
    write_with_mode(dir / "mine", testing::linux_x64_program(), 0700);
    ASSERT_TRUE(make_executable(dir / "mine"));
    EXPECT_EQ(mode_of(dir / "mine"), 0700u);  // already executable: left alone
}

// A small tmpfs mounted noexec, unmounted at the end; skipped where mounting
// is not allowed.
class NoExecVolume : public ::testing::Test {
protected:
    TempDir dir;
    fs::path mount_point = dir / "noexec";
    // Mounted while the fixture is constructed, so mount_point must be declared before it. Members
    // are destroyed in reverse order, which unmounts the volume before dir is destroyed.
    test::TmpfsMount volume{mount_point, "size=1m", test::Exec::forbidden};

    void SetUp() override {
        // The mount was already attempted, so only its outcome is left to look at. Skipping in
        // SetUp keeps the test body from running.
        if (!volume.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    }
};

TEST_F(NoExecVolume, MakeExecutableFailsEvenThoughThePermissionChangeWorks) {
    write_with_mode(mount_point / "run", testing::linux_x64_program(), 0600);
    // On a noexec volume chmod succeeds but execution stays forbidden, so success cannot be read
    // from chmod alone: the right to execute has to be checked again after it. The new mode is not
    // rolled back, as the last check shows.
    const auto result = make_executable(mount_point / "run");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              (CoreError{"le jeu ne peut pas être rendu exécutable à cet emplacement (volume noexec ou système de "
                         "fichiers sans droits d'exécution)",
                         ErrorKind::exec_not_allowed}));
    EXPECT_EQ(mode_of(mount_point / "run"), 0755u);
}

TEST_F(NoExecVolume, SetGamePermissionsEndsWithTheSameRefusal) {
    manifest::Manifest manifest;
    manifest.platform = "linux-x64";
    manifest.executable = "lanterne";
    write_with_mode(mount_point / "lanterne", testing::linux_x64_program(), 0644);
    const auto validated = validate_game_executable(mount_point, manifest.platform, manifest.executable);
    ASSERT_TRUE(validated) << validated.error().message;
    // The index is empty, so the refusal can only concern the program named by the manifest.
    // Validation passed before it because reading the file is still allowed on this volume.
    const auto result = set_game_permissions(validated, mount_point, {}, manifest);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::exec_not_allowed);
}

}  // namespace
}  // namespace korvendil::platform::linux_
