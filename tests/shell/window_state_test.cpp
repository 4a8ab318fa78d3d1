/*
 * Saves window states to JSON files in a temporary directory and reads them back, checking the
 * result as a value, as raw text and through file permissions. One file can hold several windows,
 * each stored under its own name, so a write has to merge with what is there. Reading gives
 * nullopt when no valid state can be had, while writing reports failure through its boolean
 * result.
 */
#include "main/platform/window_state.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/temp_dir.hpp"

namespace korvendil::main::platform {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

TEST(WindowState, SurvivesAWriteAndARead) {
    TempDir dir;
    // The parent folder does not exist yet, so the write has to create it before the file.
    auto file = dir / "com.halbrecontier.korvendil" / ".window-state.json";
    WindowState state{1000, 700, -20, 35, true, false, false, true};
    ASSERT_TRUE(write_window_state(file, "main", state));
    EXPECT_EQ(read_window_state(file, "main"), state);
    EXPECT_EQ(read_window_state(file, "other"), std::nullopt);

    struct stat st{};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(dir / "com.halbrecontier.korvendil" / ".window-state.json.bak"));
}

TEST(WindowState, AWindowWithoutPositionIsKeptWithoutOne) {
    TempDir dir;
    WindowState state{1280, 800};
    ASSERT_TRUE(write_window_state(dir / "s.json", "main", state));
    // The raw text is searched because a null or zero position could also read back as equal.
    EXPECT_EQ(read_file(dir / "s.json").find("\"x\""), std::string::npos);
    EXPECT_EQ(read_window_state(dir / "s.json", "main"), state);
}

TEST(WindowState, AWriteKeepsTheOtherWindowsOfTheFile) {
    TempDir dir;
    write_file(dir / "s.json", R"({"other": {"keep": 1}, "main": {"width": 1}})");
    ASSERT_TRUE(write_window_state(dir / "s.json", "main", WindowState{990, 610}));
    auto text = read_file(dir / "s.json");
    EXPECT_NE(text.find("\"keep\""), std::string::npos);
    EXPECT_EQ(read_window_state(dir / "s.json", "main")->width, 990);
}

TEST(WindowState, ADamagedFileGivesNoState) {
    // Completes the four flags, so that a row using it fails for its size or its lone x, not for a
    // missing flag.
    const std::string good_tail = R"("maximized": false, "visible": true, "decorated": true, "fullscreen": false)";
    const std::string cases[] = {
        "",
        "{\"main\": {\"width\": 1000, \"hei",
        "[1, 2]",
        R"({"main": 5})",
        R"({"main": {"width": 0, "height": 700, )" + good_tail + "}}",
        R"({"main": {"width": 1000, "height": -5, )" + good_tail + "}}",
        R"({"main": {"width": 1000.5, "height": 700, )" + good_tail + "}}",
        R"({"main": {"width": 99999, "height": 700, )" + good_tail + "}}",
        R"({"main": {"width": 1000, "height": 700, "x": 3, )" + good_tail + "}}",
        R"({"main": {"width": 1000, "height": 700, "maximized": "yes", "visible": true, "decorated": true, "fullscreen": false}})",
        R"({"main": {"width": 1000, "height": 700, "maximized": false}})",
        R"({"main": {"width": 1000, "width": 900, "height": 700, )" + good_tail + "}}",
        "{\"main\": {\"width\": 1000, \"height\": 700, \"maximized\": false, \"visible\": true, \"decorated\": true, "
        "\"fullscreen\": false, \"t\": \"\xff\"}}",
    };
    for (const auto& text : cases) {
        TempDir dir;
        write_file(dir / "s.json", text);
        EXPECT_EQ(read_window_state(dir / "s.json", "main"), std::nullopt) << text;
    }
    TempDir dir;
    EXPECT_EQ(read_window_state(dir / "missing.json", "main"), std::nullopt);
    // A directory opens differently from a missing file, yet must also end as nullopt.
    std::filesystem::create_directories(dir / "folder.json");
    EXPECT_EQ(read_window_state(dir / "folder.json", "main"), std::nullopt);
}

TEST(WindowState, AFileThatCannotBeWrittenIsAnError) {
    TempDir dir;
    // A regular file stands where the parent folder should be, so no directory can be created
    // there, and its content must survive the attempt.
    write_file(dir / "plain", "x");
    EXPECT_FALSE(write_window_state(dir / "plain" / "s.json", "main", WindowState{1280, 800}));
    EXPECT_EQ(read_file(dir / "plain"), "x");
}

}  // namespace
}  // namespace korvendil::main::platform
