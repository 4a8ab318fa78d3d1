#include "store/state_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"

namespace korvendil::store {
namespace {

using test::TempDir;
using test::write_file;

// A file of `size` bytes whose only stored content is `{}` at its start: the
// rest is a hole of zero bytes, so a 64 MiB file costs no disk space.
void make_sparse_json(const std::filesystem::path& path, std::uint64_t size) {
    write_file(path, "{}");
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
}

TEST(StateFile, SizeCapAcceptsExactly64MiBAndRefusesOneByteMore) {
    TempDir dir;
    // At the limit every byte is read (the hole reads as NUL bytes); one byte
    // over, the file is refused before it is read.
    make_sparse_json(dir / "at-limit.json", kMaxStateFileBytes);
    auto at_limit = read_state_bytes(dir / "at-limit.json");
    ASSERT_TRUE(at_limit);
    EXPECT_EQ(at_limit->size(), kMaxStateFileBytes);
    EXPECT_EQ(at_limit->substr(0, 2), "{}");

    make_sparse_json(dir / "over.json", kMaxStateFileBytes + 1);
    auto over = read_state_bytes(dir / "over.json");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), StateReadFailure::unreadable);
}

TEST(StateFile, OnlyAMissingFileIsAbsent) {
    TempDir dir;
    write_file(dir / "file", "{}");
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

    struct Case {
        const char* name;
        StateReadFailure expected;
    } cases[] = {
        {"missing.json", StateReadFailure::absent},
        {"dangling", StateReadFailure::absent},        // links are followed
        {"folder", StateReadFailure::unreadable},
        {"fifo", StateReadFailure::unreadable},        // and reading it must not hang
        {"file/below", StateReadFailure::unreadable},  // NotADirectory, not NotFound
    };
    for (const auto& c : cases) {
        auto result = read_state_json(dir / c.name);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.expected) << c.name;
    }
}

TEST(StateFile, ReadsThroughLinksAndRefusesWhatIsNotUtf8Json) {
    TempDir dir;
    write_file(dir / "real.json", R"({"a": 1})");
    std::filesystem::create_symlink(dir / "real.json", dir / "link.json");
    auto linked = read_state_json(dir / "link.json");
    ASSERT_TRUE(linked);
    EXPECT_TRUE(json::get_json_field(*linked, "a"));

    for (std::string_view bytes : {std::string_view(""), std::string_view("{\"a\": \"\xff\"}"),
                                   std::string_view("{\"a\": 1"), std::string_view("\xEF\xBB\xBF{}")}) {
        write_file(dir / "bad.json", bytes);
        auto result = read_state_json(dir / "bad.json");
        ASSERT_FALSE(result) << bytes;
        EXPECT_EQ(result.error(), StateReadFailure::unreadable) << bytes;
    }
}

TEST(StateFile, RulesThatRefuseTheDocumentGiveUnreadable) {
    TempDir dir;
    write_file(dir / "doc.json", R"({"n": 3})");
    auto accepts = [](const json::JsonValue& v) -> std::optional<int> {
        if (const json::JsonValue* n = json::get_json_field(v, "n"); n && n->as_uint()) return static_cast<int>(*n->as_uint());
        return std::nullopt;
    };
    auto loaded = read_state_value<int>(dir / "doc.json", accepts);
    ASSERT_TRUE(loaded.is_loaded());
    EXPECT_EQ(*loaded.value(), 3);

    write_file(dir / "doc.json", R"({"n": "3"})");
    EXPECT_TRUE(read_state_value<int>(dir / "doc.json", accepts).is_unreadable());
    EXPECT_TRUE(read_state_value<int>(dir / "none.json", accepts).is_absent());
}

}  // namespace
}  // namespace korvendil::store
