/*
 * Checks that read_command_line splits a file of NUL-terminated arguments into the exact list, and
 * gives no value when the file is absent.
 */
#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"
#include "updater/restart.hpp"

namespace korvendil::updater {
namespace {

TEST(CommandLine, KeepsEveryArgumentAsGivenEmptyOnesIncluded) {
    test::TempDir dir;
    struct Case {
        std::string file;
        std::vector<std::string> arguments;
    };
    // Explicit lengths are needed because a literal would otherwise end at its first NUL. In the
    // second case 19 bytes give four arguments, the two adjacent NULs making the empty one.
    const Case cases[] = {
        {std::string("/opt/K.AppImage\0", 16), {"/opt/K.AppImage"}},
        {std::string("k\0--un deux\0\0trois\0", 19), {"k", "--un deux", "", "trois"}},
        {std::string(5000, 'x') + std::string("\0y\0", 3), {std::string(5000, 'x'), "y"}},
    };
    for (const auto& c : cases) {
        test::write_file(dir / "cmdline", c.file);
        auto arguments = read_command_line(dir / "cmdline");
        ASSERT_TRUE(arguments.has_value());
        EXPECT_EQ(*arguments, c.arguments);
    }
    EXPECT_FALSE(read_command_line(dir / "absent").has_value());
}

}  // namespace
}  // namespace korvendil::updater
