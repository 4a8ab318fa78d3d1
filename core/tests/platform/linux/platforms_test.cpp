/*
 * Tests how a platform id decides which packages and which executable names are accepted. The
 * functions get plain text and no file is touched, so a name is judged by its spelling alone. Ids
 * must match exactly, with no trimming or case folding. Being known and being a supported host are
 * separate matters: linux-arm64 has a family and a name rule, but its list of accepted packages is
 * empty.
 */
#include "platform/linux/platforms.hpp"

#include <gtest/gtest.h>

namespace korvendil::platform::linux_ {
namespace {

TEST(PlatformInfo, GivesTheFamilyOfKnownIdsOnly) {
    EXPECT_EQ(platform_info("linux-x64"), "linux");
    EXPECT_EQ(platform_info("linux-arm64"), "linux");
    EXPECT_EQ(platform_info("windows-x64"), "windows");
    EXPECT_EQ(platform_info("macos-universal"), "macos");
    // Near misses: a changed case, a trailing space, a family without its architecture. The last
    // id is well formed yet unknown, so the family cannot be derived from the text before the
    // dash.
    for (auto id : {"", "Linux-x64", "linux-x64 ", "linux", "windows-arm64"}) {
        EXPECT_EQ(platform_info(id), std::nullopt) << id;
    }
}

TEST(AcceptedPlatforms, FollowsTheHostTable) {
    using List = std::vector<std::string_view>;
    EXPECT_EQ(accepted_platforms("linux-x64"), (List{"linux-x64"}));
    // Vectors compare element by element, so the order is checked too: the host's own id comes
    // before the universal one.
    EXPECT_EQ(accepted_platforms("macos-x64"), (List{"macos-x64", "macos-universal"}));
    EXPECT_TRUE(accepted_platforms("linux-arm64").empty());
    EXPECT_TRUE(accepted_platforms("windows-x64").empty());
    EXPECT_TRUE(accepted_platforms("LINUX-X64").empty());
}

TEST(CheckPackagePlatform, AcceptsOnlyThisHostsPackages) {
    manifest::Manifest manifest;
    manifest.platform = "linux-x64";
    // No host is passed in, so the expected results hold for a linux-x64 build only.
    EXPECT_TRUE(check_package_platform(manifest));

    for (auto platform : {"linux-arm64", "windows-x64", "macos-universal"}) {
        manifest.platform = platform;
        const auto result = check_package_platform(manifest);
        ASSERT_FALSE(result) << platform;
        EXPECT_EQ(result.error().kind, ErrorKind::incompatible_platform);
        EXPECT_EQ(result.error().message,
                  std::string("paquet prévu pour « ") + platform + " », incompatible avec ce système (linux-x64)");
    }
}

struct NameCase {
    const char* platform;
    const char* name;
    bool accepted;
};

TEST(CheckExecutableName, FollowsEachFamilysRule) {
    // Some rows differ by one detail. "Foo.app/MacOS/Foo" has three parts and fails, while
    // "a/Foo.APP/MacOS/x" has four and passes, its ".app" being matched in any case; "macos" in
    // lower case fails. For Linux, "lib/x.so.1/run" is refused although its last part is harmless,
    // so the library rule also looks at the folders.
    const NameCase cases[] = {
        // Linux: anything but Windows programs, Godot packs and shared libraries.
        {"linux-x64", "bin/game.x86_64", true},
        {"linux-x64", "Game", true},
        {"linux-arm64", "run.sh", true},
        {"linux-x64", "Game.EXE", false},
        {"linux-x64", "engine.Dll", false},
        {"linux-x64", "data.pck", false},
        {"linux-x64", "libfoo.so", false},
        {"linux-x64", "libfoo.so.6", false},
        {"linux-x64", "lib/x.so.1/run", false},
        // Windows: ".exe" of any case, with something before it.
        {"windows-x64", "Game.exe", true},
        {"windows-x64", "bin/GAME.EXE", true},
        {"windows-x64", "a.exe", true},
        {"windows-x64", "Game", false},
        {"windows-x64", "game.exe.txt", false},
        // macOS: four parts at least, a ".app" part, the program in "MacOS".
        {"macos-arm64", "Foo.app/Contents/MacOS/Foo", true},
        {"macos-x64", "a/Foo.APP/MacOS/x", true},
        {"macos-universal", "Foo.app/Contents/X/MacOS/Foo", true},
        {"macos-arm64", "Foo.app/MacOS/Foo", false},
        {"macos-arm64", "Foo.app/Contents/macos/Foo", false},
        {"macos-arm64", "Foo/Contents/MacOS/Foo", false},
        {"macos-arm64", "a/b/Contents/MacOS", false},
        // The archive path rule and its canonical form come first.
        {"linux-x64", "bin\\game", false},
        {"linux-x64", "bin/", false},
        {"linux-x64", "../game", false},
        {"linux-x64", "/usr/bin/game", false},
        {"linux-x64", "bin//game", false},
        {"linux-x64", "", false},
        {"linux-x64", "Cafe\xCC\x81", false},  // decomposed é: not NFC
        {"linux-x64", "Caf\xC3\xA9", true},    // composed é
        {"windows-x64", "bin\\Game.exe", false},
        // Unknown platforms accept nothing.
        {"linux-riscv64", "game", false},
        {"", "game", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(check_executable_name(c.platform, c.name), c.accepted) << c.platform << " " << c.name;
    }
}

}  // namespace
}  // namespace korvendil::platform::linux_
