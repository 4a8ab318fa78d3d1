/*
 * Checks the launcher's log file through a real temporary folder and a fixed clock. Each test
 * builds a logger on a folder, passes records to log_to_file and reads the files back, so what is
 * compared is the exact text on disk. The cases cover which records are kept, how a line is laid
 * out, when the file is rotated into numbered copies, and what happens when the folder cannot be
 * used or many threads write at once. The logger opens its file at the first record it keeps, and
 * several tests depend on that.
 */
#include "main/file_logger.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

#include "testing/temp_dir.hpp"

namespace korvendil::main {
namespace {

namespace fs = std::filesystem;
using log::LogLevel;
using log::LogRecord;
using test::read_file;
using test::TempDir;
using test::write_file;

// A fixed time makes whole lines comparable. The expected text is in UTC, so it does not change
// with the time zone of the machine.
constexpr std::uint64_t kTime = 1743296400;  // 2025-03-30T01:00:00Z

FileLogger logger_in(const fs::path& folder) {
    return FileLogger(folder, [] { return kTime; });
}

TEST(FileLogger, KeepsOnlyLauncherRecordsOfTheThreeLevels) {
    struct Case {
        LogLevel level;
        const char* target;
        bool written;
    };
    // The target is matched by its first characters, with no boundary after them:
    // "korvendil_core::store" passes just as "korvendil::updater" does.
    const Case cases[] = {
        {LogLevel::warning, "korvendil_core::store", true},
        {LogLevel::error, "korvendil", true},
        {LogLevel::info, "korvendil::updater", true},
        {LogLevel::debug, "korvendil_core::store", false},
        {LogLevel::info, "webkit", false},
        {LogLevel::info, "korvendi", false},   // shorter than the prefix
        {LogLevel::info, "Korvendil", false},  // case matters
        {LogLevel::info, "", false},
    };
    for (const auto& c : cases) {
        // A new folder for each case lets the mere existence of launcher.log tell whether the
        // record was written, since a dropped record must not even create the file.
        TempDir dir;
        FileLogger logger = logger_in(dir.path());
        logger.log_to_file(LogRecord{c.level, c.target, "m"});
        EXPECT_EQ(fs::exists(dir / "launcher.log"), c.written) << c.target;
    }
}

TEST(FileLogger, WritesTimeLevelInFiveColumnsAndMessageWithoutTarget) {
    TempDir dir;
    FileLogger logger = logger_in(dir.path());
    logger.log_to_file(LogRecord{LogLevel::info, "korvendil", "KORVENDIL 1.8.0 (desktop) démarre"});
    logger.log_to_file(LogRecord{LogLevel::warning, "korvendil_core::store", "état « illisible »"});
    logger.log_to_file(LogRecord{LogLevel::error, "korvendil", "fin"});
    // The file is read while the logger is still open and without flush_log, so a line must have
    // reached the file when log_to_file returns.
    EXPECT_EQ(read_file(dir / "launcher.log"),
              "2025-03-30T01:00:00Z INFO  KORVENDIL 1.8.0 (desktop) démarre\n"
              "2025-03-30T01:00:00Z WARN  état « illisible »\n"
              "2025-03-30T01:00:00Z ERROR fin\n");
    struct stat st{};
    ASSERT_EQ(stat((dir / "launcher.log").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(FileLogger, AppendsToTheFileOfAnEarlierRun) {
    TempDir dir;
    write_file(dir / "launcher.log", "earlier\n");
    FileLogger logger = logger_in(dir.path());
    logger.log_to_file(LogRecord{LogLevel::info, "korvendil", "now"});
    EXPECT_EQ(read_file(dir / "launcher.log"), "earlier\n2025-03-30T01:00:00Z INFO  now\n");
}

TEST(FileLogger, RotatesOnlyWhenTheFileIsLargerThanTwoMebibytes) {
    struct Case {
        std::uint64_t size;
        bool rotates;
    };
    for (Case c : {Case{kLogRotateBytes, false}, Case{kLogRotateBytes + 1, true}}) {
        TempDir dir;
        FileLogger logger = logger_in(dir.path());
        logger.log_to_file(LogRecord{LogLevel::info, "korvendil", "a"});  // opens the file
        // The size is changed behind the logger's back, so the next record must be judged by the
        // file's real size. At exactly the limit the file is still appended to; one byte more
        // rotates it.
        fs::resize_file(dir / "launcher.log", c.size);
        logger.log_to_file(LogRecord{LogLevel::info, "korvendil", "b"});
        const std::string line_b = "2025-03-30T01:00:00Z INFO  b\n";
        if (c.rotates) {
            EXPECT_EQ(fs::file_size(dir / "launcher.1.log"), c.size);
            EXPECT_EQ(read_file(dir / "launcher.log"), line_b);
        } else {
            EXPECT_FALSE(fs::exists(dir / "launcher.1.log"));
            EXPECT_EQ(fs::file_size(dir / "launcher.log"), c.size + line_b.size());
        }
    }
}

TEST(FileLogger, RotationShiftsEveryCopyAndDropsTheOldest) {
    TempDir dir;
    write_file(dir / "launcher.log", std::string(kLogRotateBytes + 1, '0'));
    for (unsigned i = 1; i <= kLogCopies; ++i) write_file(dir / log_file_name(i), "copy " + std::to_string(i));
    FileLogger logger = logger_in(dir.path());
    // This record opens the file and is appended although the file is already over the limit; the
    // rotation comes with the second one.
    logger.log_to_file(LogRecord{LogLevel::info, "korvendil", "first"});
    logger.log_to_file(LogRecord{LogLevel::info, "korvendil", "second"});

    EXPECT_EQ(read_file(dir / "launcher.log"), "2025-03-30T01:00:00Z INFO  second\n");
    // The 33 added bytes are the line of "first": 20 for the time, a space, 5 for the level, a
    // space, 5 for the message and the line end.
    EXPECT_EQ(fs::file_size(dir / "launcher.1.log"), kLogRotateBytes + 1 + 33);
    EXPECT_EQ(read_file(dir / "launcher.2.log"), "copy 1");
    EXPECT_EQ(read_file(dir / "launcher.3.log"), "copy 2");
    // Each copy has moved up by one number, so the former "copy 4" is gone and no fifth file
    // appears.
    EXPECT_EQ(read_file(dir / "launcher.4.log"), "copy 3");
    EXPECT_FALSE(fs::exists(dir / "launcher.5.log"));
}

TEST(FileLogger, AMissingLogsFolderLosesRecordsWithoutFailing) {
    TempDir dir;
    write_file(dir / "not-a-folder", "x");
    // The parent of this folder is a regular file, so the folder cannot be created and the log
    // cannot be opened.
    FileLogger logger = logger_in(dir / "not-a-folder" / "logs");
    logger.log_to_file(LogRecord{LogLevel::error, "korvendil", "lost"});
    logger.flush_log();
    EXPECT_EQ(read_file(dir / "not-a-folder"), "x");
    // Once the folder exists, the next record opens the file.
    fs::remove(dir / "not-a-folder");
    fs::create_directories(dir / "not-a-folder" / "logs");
    // The same logger object tries to open the file again. The text below holds no "lost" line: a
    // record that could not be written is not kept for later.
    logger.log_to_file(LogRecord{LogLevel::error, "korvendil", "kept"});
    EXPECT_EQ(read_file(dir / "not-a-folder" / "logs" / "launcher.log"), "2025-03-30T01:00:00Z ERROR kept\n");
}

TEST(FileLogger, NamesTheFileAndItsFourCopies) {
    EXPECT_EQ(log_file_name(0), "launcher.log");
    EXPECT_EQ(log_file_name(1), "launcher.1.log");
    EXPECT_EQ(log_file_name(4), "launcher.4.log");
}

TEST(FileLogger, LinesFromManyThreadsNeverInterleave) {
    TempDir dir;
    FileLogger logger = logger_in(dir.path());
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&logger, t] {
            for (int i = 0; i < 200; ++i)
                logger.log_to_file(LogRecord{LogLevel::info, "korvendil", std::string(100, static_cast<char>('a' + t))});
        });
    for (auto& th : threads) th.join();
    // All the lines fit in one file: 1600 lines of 128 bytes make 204800 bytes, far below two
    // mebibytes, so no rotation moves part of them away.
    std::string text = read_file(dir / "launcher.log");
    std::size_t lines = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        // The message starts after 27 bytes: 20 of time, a space, 5 of level and a space. It must
        // be one letter repeated 100 times, so a piece of another thread's line would show.
        std::string_view message = std::string_view(text).substr(at + 27, end - at - 27);
        ASSERT_EQ(message, std::string(100, message.front()));
        at = end + 1;
        ++lines;
    }
    EXPECT_EQ(lines, 1600u);
}

}  // namespace
}  // namespace korvendil::main
