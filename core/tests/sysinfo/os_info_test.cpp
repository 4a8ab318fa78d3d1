/*
 * Checks how os-release text becomes an OsInfo, in three layers. os_release_value extracts and
 * cleans one key, os_info_from_release reduces ID and VERSION_ID to a distribution name and a
 * build number, and read_os_info_from applies that to the first candidate file it can use. The
 * first two work on literal strings and the third on a temporary folder, while the last test reads
 * the host's own files and so depends on the machine.
 */
#include "sysinfo/os_info.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "testing/temp_dir.hpp"

namespace korvendil::sysinfo {
namespace {

using test::TempDir;
using test::write_file;

TEST(OsReleaseValue, ReadsTheFirstUnindentedLineOfTheKey) {
    // The wanted ID line comes after two near misses, the indented line and ID_LIKE, and carries
    // padding, two layers of quotes and a carriage return. It takes trimming, unquoting and
    // lowercasing to get "ubuntu" from it, and the later "second" must lose to the first match.
    const char* text =
        "NAME=\"Ubuntu\"\n"
        "VERSION_ID=\"24.04\"\n"
        " ID=indented\n"
        "ID_LIKE=debian\n"
        "ID= \"'Ubuntu'\" \r\n"
        "ID=second\n"
        "EMPTY=\n"
        "LAST=end";
    EXPECT_EQ(os_release_value(text, "ID"), "ubuntu");
    EXPECT_EQ(os_release_value(text, "VERSION_ID"), "24.04");
    EXPECT_EQ(os_release_value(text, "ID_LIKE"), "debian");
    EXPECT_EQ(os_release_value(text, "EMPTY"), "");
    EXPECT_EQ(os_release_value(text, "LAST"), "end");
    EXPECT_EQ(os_release_value(text, "NAME"), "ubuntu");
    // Values are lowercased but keys match exactly, so "id" finds nothing and VERSION is not
    // satisfied by VERSION_ID. A missing key and an empty value both give an empty string.
    EXPECT_EQ(os_release_value(text, "id"), "");
    EXPECT_EQ(os_release_value(text, "VERSION"), "");
    EXPECT_EQ(os_release_value("", "ID"), "");
}

TEST(OsInfoFromRelease, ReducesTheDistributionAndItsRelease) {
    struct Case {
        const char* text;
        const char* os;
        std::uint64_t build;
    };
    // The build is major * 100 + minor: 24.04 gives 24 * 100 + 4 = 2404, while a bare 40 stays 40.
    // A minor above 99 is dropped (15.100 gives 15), as is one that would take the result past
    // 99999 (2024.1 gives 2024, not 202401). A major that is above 99999 or does not parse gives
    // 0.
    const Case cases[] = {
        {"ID=ubuntu\nVERSION_ID=24.04\n", "linux-ubuntu", 2404},
        {"ID=\"Fedora\"\nVERSION_ID=40\n", "linux-fedora", 40},
        {"ID=rocky\nVERSION_ID=\"9.3\"\n", "linux-rhel", 903},
        {"ID=centos\nVERSION_ID=\"7\"\n", "linux-rhel", 7},
        {"ID=almalinux\nVERSION_ID=9.4\n", "linux-rhel", 904},
        {"ID=opensuse-tumbleweed\nVERSION_ID=\"20240101\"\n", "linux-opensuse", 0},
        {"ID=opensuse-leap\nVERSION_ID=\"15.6\"\n", "linux-opensuse", 1506},
        {"ID=opensuse\nVERSION_ID=15.100\n", "linux-opensuse", 15},
        {"ID=opensus\n", "linux-other", 0},
        {"ID=linuxmint\nVERSION_ID=2024.1\n", "linux-linuxmint", 2024},
        {"ID=pop\nVERSION_ID=22.04.3\n", "linux-pop", 2204},
        {"ID=arch\nVERSION_ID=rolling\n", "linux-arch", 0},
        {"ID=arch\n", "linux-arch", 0},
        {"ID=debian\nVERSION_ID=\"\"\n", "linux-debian", 0},
        {"ID=debian\nVERSION_ID=+12\n", "linux-debian", 12},
        {"ID=debian\nVERSION_ID=++12\n", "linux-debian", 0},
        {"ID=debian\nVERSION_ID=12.x\n", "linux-debian", 12},
        {"ID=debian\nVERSION_ID=99999\n", "linux-debian", 99999},
        {"ID=debian\nVERSION_ID=100000\n", "linux-debian", 0},
        {"ID=debian\nVERSION_ID=99999999999999999999.1\n", "linux-debian", 0},
        {"ID=debian\nVERSION_ID=999.99\n", "linux-debian", 99999},
        {"ID=debian\nVERSION_ID=-1\n", "linux-debian", 0},
        {"ID=debian\nVERSION_ID=1.+2\n", "linux-debian", 102},
        {"ID=debian\nVERSION_ID=.5\n", "linux-debian", 0},
        {"ID=\" ubuntu\"\n", "linux-other", 0},
        {"ID=mydistro\nVERSION_ID=3.1\n", "linux-other", 301},
        {" ID=ubuntu\n", "linux-other", 0},
        {"ID=steamos\nVERSION_ID=3.6\n", "linux-steamos", 306},
        {"ID=nobara\n", "linux-nobara", 0},
        {"", "linux-other", 0},
    };
    for (const auto& c : cases) {
        const OsInfo info = os_info_from_release(c.text);
        EXPECT_EQ(info.os, c.os) << c.text;
        EXPECT_EQ(info.os_build, c.build) << c.text;
        EXPECT_EQ(info.arch, "x86_64") << c.text;
    }
}

TEST(ReadOsInfo, TakesTheFirstFileThatReadsAsUtf8) {
    TempDir dir;
    write_file(dir / "usr-lib", "ID=debian\nVERSION_ID=\"12\"\n");
    // The byte \xFC is not valid UTF-8 here, so the whole file is passed over although its ID line
    // is plain ASCII.
    write_file(dir / "latin1", "ID=ubuntu\nNAME=\"Ubunt\xFC\"\n");
    std::filesystem::create_directory(dir / "folder");

    const std::vector<std::filesystem::path> missing_first = {dir / "missing", dir / "usr-lib"};
    EXPECT_EQ(read_os_info_from(missing_first), (OsInfo{"linux-debian", 12, "x86_64"}));

    const std::vector<std::filesystem::path> unreadable_first = {dir / "folder", dir / "latin1", dir / "usr-lib"};
    EXPECT_EQ(read_os_info_from(unreadable_first), (OsInfo{"linux-debian", 12, "x86_64"}));

    // With no usable candidate the result equals that of an empty text, not an error.
    const std::vector<std::filesystem::path> none = {dir / "missing", dir / "folder"};
    EXPECT_EQ(read_os_info_from(none), (OsInfo{"linux-other", 0, "x86_64"}));

    write_file(dir / "etc", "ID=fedora\nVERSION_ID=41\n");
    const std::vector<std::filesystem::path> both = {dir / "etc", dir / "usr-lib"};
    EXPECT_EQ(read_os_info_from(both), (OsInfo{"linux-fedora", 41, "x86_64"}));
}

TEST(ReadOsInfo, DescribesThisMachine) {
    const OsInfo info = read_os_info();
    EXPECT_TRUE(info.os.starts_with("linux-")) << info.os;
    EXPECT_EQ(info.arch, "x86_64");
    const std::vector<std::filesystem::path> system = {"/etc/os-release", "/usr/lib/os-release"};
    EXPECT_EQ(info, read_os_info_from(system));
}

}  // namespace
}  // namespace korvendil::sysinfo
