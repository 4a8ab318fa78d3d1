// The parts of a launch that need no installed game: the child's cleaned
// environment, the errors of a failed start and a new game's session clock.
// Whole launches of the installed test game are in tests/launch.
#include "engine/play/launch.hpp"

#include <gtest/gtest.h>

#include "testing/system_support.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::engine {
namespace {

// Works on its own copy of the variables, since the cleaning edits the command in place. The
// result keeps its order, so the comparisons below also check that the remaining variables are not
// rearranged.
Environment cleaned(Environment environment) {
    ChildCommand command{.program = "game", .environment = std::move(environment)};
    clean_child_environment(command);
    return command.environment;
}

TEST(CleanChildEnvironment, OutsideAnAppImageOnlyTheAccessTokenGoes) {
    // These look like AppImage leftovers, with OWD, an APPIMAGE_ name and a library path under a
    // mount folder. They must survive as long as the launcher is not recognised as running inside
    // an AppImage.
    const Environment plain{{"HOME", "/home/me"}, {"PATH", "/usr/bin:/bin"}, {"OWD", "/home/me"},
                            {"APPIMAGE_EXTRACT", "1"}, {"LD_LIBRARY_PATH", "/tmp/.mount_x/usr/lib"}};
    struct Case {
        const char* why;
        Environment appimage_vars;
    };
    // Each row breaks one condition for being inside an AppImage. The 4-byte "/tmp" row matters
    // because LD_LIBRARY_PATH in `plain` starts with those bytes: taking "/tmp" as the image's
    // folder would strip the user's own paths.
    const Case cases[] = {
        {"no APPIMAGE", {{"APPDIR", "/tmp/.mount_x"}}},
        {"no APPDIR", {{"APPIMAGE", "/home/me/K.AppImage"}}},
        {"relative APPDIR", {{"APPIMAGE", "/home/me/K.AppImage"}, {"APPDIR", "tmp/.mount_x"}}},
        {"APPDIR of 4 bytes", {{"APPIMAGE", "/home/me/K.AppImage"}, {"APPDIR", "/tmp"}}},
        {"empty APPDIR", {{"APPIMAGE", ""}, {"APPDIR", ""}}},
    };
    for (const auto& c : cases) {
        Environment environment = plain;
        environment.insert(environment.end(), c.appimage_vars.begin(), c.appimage_vars.end());
        // Copied before the token goes in, so the token is the only permitted difference. It is
        // inserted between HOME and PATH to show that its removal leaves both neighbours in place.
        Environment expected = environment;
        environment.insert(environment.begin() + 1, {"KORVENDIL_TEST_ACCESS", "secret"});
        EXPECT_EQ(cleaned(environment), expected) << c.why;
    }
}

TEST(CleanChildEnvironment, InsideAnAppImageNothingOfItsFolderReachesTheChild) {
    const std::string d = "/tmp/.mount_kvAbc";
    const Environment launcher{
        {"APPIMAGE", "/home/me/Korvendil.AppImage"},
        {"HOME", "/home/me"},
        {"APPDIR", d},
        {"OWD", "/home/me"},
        {"ARGV0", "./Korvendil.AppImage"},
        {"APPIMAGE_UUID", "x"},
        {"APPIMAGE_", "short name, still of the family"},
        {"APPIMAGEX", "not of the family"},
        {"GSETTINGS_SCHEMA_DIR", d + "/usr/share/glib-2.0/schemas"},  // under D, no list: removed
        {"PATH", d + "/usr/bin::/usr/bin"},                          // first under D, second empty
        {"XDG_DATA_DIRS", d + "/usr/share:" + d + "/share"},         // nothing left
        {"PYTHONPATH", "/opt/lib" + d + "/x"},                        // D in the middle, no list: removed
        {"LD_LIBRARY_PATH", "/opt/lib" + d + ":/usr/lib"},            // D in the middle of an entry: kept
        {"NEAR", d + "xyz/lib:/usr/lib"},                             // a plain byte prefix counts
        {"KORVENDIL_TEST_ACCESS", "secret"},
        {"LANG", "fr_FR.UTF-8"},
    };
    // Lists are cut entry by entry: PATH loses its entry under D and its empty one and keeps
    // "/usr/bin", while XDG_DATA_DIRS has no entry left and disappears as a variable. In a list, D
    // counts only at the start of an entry, which is why "/opt/lib" + D stays in LD_LIBRARY_PATH
    // but not in PYTHONPATH, which is no list here.
    EXPECT_EQ(cleaned(launcher), (Environment{
                                     {"HOME", "/home/me"},
                                     {"APPIMAGEX", "not of the family"},
                                     {"PATH", "/usr/bin"},
                                     {"LD_LIBRARY_PATH", "/opt/lib" + d + ":/usr/lib"},
                                     {"NEAR", "/usr/lib"},
                                     {"LANG", "fr_FR.UTF-8"},
                                 }));
}

TEST(LaunchError, MapsEachStartFailure) {
    using errors::IoError;
    // Stands for the library folder given to launch_error. A permission error alone does not say
    // whether the file or the volume refused, so the folder's volume takes part in the answer.
    test::TempDir dir;
    // A started child passes through.
    auto child = launch_error(std::make_unique<ChildProcess>(12345), dir.path());
    ASSERT_TRUE(child.has_value());
    EXPECT_EQ((*child)->pid(), 12345);

    struct Case {
        IoError error;
        ErrorKind kind;
        std::string message;
    };
    // A missing executable and a full disk get kinds of their own, and the rest falls back to
    // `io`. Except for the missing executable, the message carries the error's name and its errno
    // number, such as 13 for EACCES.
    const Case cases[] = {
        {IoError::from_errno(ENOENT), ErrorKind::exe_missing, "exécutable introuvable"},
        // Permission denied on a volume that allows programs.
        {IoError::from_errno(EACCES), ErrorKind::io, "lancement du jeu : PermissionDenied (code 13)"},
        {IoError::from_errno(ENOSPC), ErrorKind::disk_space, "lancement du jeu : StorageFull (code 28)"},
        {IoError::from_errno(ENOEXEC), ErrorKind::io, "lancement du jeu : Uncategorized (code 8)"},
    };
    for (const auto& c : cases) {
        auto mapped = launch_error(std::unexpected(c.error), dir.path());
        ASSERT_FALSE(mapped.has_value());
        EXPECT_EQ(mapped.error(), (CoreError{c.message, c.kind})) << c.message;
    }
}

TEST(LaunchError, PermissionDeniedOnANoexecVolumeNamesTheVolume) {
    test::TempDir dir;
    // The mount has to last until launch_error has looked at the volume. The error is the same
    // EACCES that maps to `io` in the test above, so only the noexec volume makes the difference.
    test::TmpfsMount volume(dir / "noexec", "size=64k", test::Exec::forbidden);
    // Mounting usually needs privileges, so the test is skipped rather than failed where the
    // system refuses it.
    if (!volume.mounted()) GTEST_SKIP() << "mounting a tmpfs is refused here";
    auto mapped = launch_error(std::unexpected(errors::IoError::from_errno(EACCES)), volume.path());
    ASSERT_FALSE(mapped.has_value());
    EXPECT_EQ(mapped.error(), (CoreError{"le volume de la bibliothèque interdit l'exécution de programmes (noexec)",
                                         ErrorKind::exec_not_allowed}));
}

TEST(NewRunningGame, HasAClockOnlyWithASession) {
    auto mono = std::chrono::steady_clock::now();
    // The monotonic clock returns the same captured instant on each call, which lets last_tick and
    // last_heartbeat be compared exactly. The wall clock is fixed as well.
    telemetry::TelemetryTime time{[&] { return mono; }, [] { return std::uint64_t{1700000000}; }};
    // Without a session id there is nothing to count time for, so no clock is made.
    EXPECT_FALSE(new_running_game(std::nullopt, time).has_value());
    auto clock = new_running_game(std::string(32, 'a'), time);
    ASSERT_TRUE(clock.has_value());
    EXPECT_EQ(clock->session_id, std::string(32, 'a'));
    EXPECT_EQ(clock->last_tick, mono);
    EXPECT_EQ(clock->last_heartbeat, mono);
    EXPECT_EQ(clock->last_wall, 1700000000u);
    // A new game starts with no time counted, and both marks stand at the moment of the start, so
    // the first tick measures from there.
    EXPECT_EQ(clock->open_s + clock->foreground_s + clock->suspended_s, 0.0);
}

}  // namespace
}  // namespace korvendil::engine
