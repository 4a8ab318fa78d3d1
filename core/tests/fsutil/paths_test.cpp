/*
 * Fixes the path rules in tables of inputs and expected answers. Most of them rest on one idea: a
 * path is a list of components, with repeated slashes and inner "." parts dropped, and a path that
 * climbs with ".." has no list at all. Sameness and containment are decided on components, not on
 * text, and they compare raw bytes; the lossy UTF-8 form replaces what it cannot decode, so it
 * cannot tell two names apart reliably.
 */
#include "fsutil/paths.hpp"

#include <gtest/gtest.h>

#include "json/json.hpp"

namespace korvendil::fsutil {
namespace {

using Components = std::optional<std::vector<std::string>>;
using std::filesystem::path;

// An empty list and no list are different answers: "" gives an empty list, while ".." or a leading
// "." gives nullopt. A "." further on is just dropped, so "/a/./b/." becomes "/", "a", "b".
TEST(SplitPathComponents, FollowsTheComponentRules) {
    struct Case {
        const char* path;
        Components expected;
    };
    const Case cases[] = {
        {"/a/b", std::vector<std::string>{"/", "a", "b"}},
        {"//a///b//", std::vector<std::string>{"/", "a", "b"}},
        {"/a/./b/.", std::vector<std::string>{"/", "a", "b"}},
        {"/./a", std::vector<std::string>{"/", "a"}},
        {"a/b", std::vector<std::string>{"a", "b"}},
        {"/", std::vector<std::string>{"/"}},
        {"", std::vector<std::string>{}},
        {"/a/../b", std::nullopt},
        {"a/..", std::nullopt},
        {"..", std::nullopt},
        {"./a", std::nullopt},
        {".", std::nullopt},
        {".//a", std::nullopt},
        {"/a/.b/..c", std::vector<std::string>{"/", "a", ".b", "..c"}},
    };
    for (const Case& c : cases) EXPECT_EQ(split_path_components(c.path), c.expected) << c.path;
}

TEST(SplitPathComponents, ReplacesBytesThatAreNotUtf8) {
    // The valid two-byte sequence stays as it is, and the lone 0xFF becomes U+FFFD, written EF BF
    // BD in UTF-8.
    EXPECT_EQ(split_path_components(path("/caf\xC3\xA9/x\xFFy")),
              (Components{std::vector<std::string>{"/", "caf\xC3\xA9", "x\xEF\xBF\xBDy"}}));
}

// A path with no components, or with no list, is not the same as anything, itself included: "" and
// "./a" both answer false. The 0xFE and 0xFF names would look alike after replacement, so they
// must be compared as bytes.
TEST(IsSamePath, ComparesComponentLists) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"/a/b", "/a/b/", true},        {"/a/b", "/a/./b", true},   {"/a/b", "/a/c/../b", false},
        {"", "", false},                {"/a/B", "/a/b", false},    {"a/b", "/a/b", false},
        {"/", "//", true},              {"./a", "./a", false},      {"a//b", "a/b", true},
        {"/a/\xfe", "/a/\xff", false},  {"/a/\xfe", "/a/\xfe", true},
    };
    for (const Case& c : cases) EXPECT_EQ(is_same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

// The prefix is counted in components, so "/a/bc" is not inside "/a/b". An empty folder contains
// nothing, although an empty list is a prefix of any list. "/a/../a/b" is refused even though it
// leads back into "/a", because ".." is not resolved.
TEST(IsPathInside, NeedsAProperPrefix) {
    struct Case {
        const char* path;
        const char* folder;
        bool inside;
    };
    const Case cases[] = {
        {"/a/b/c", "/a/b", true},  {"/a/b", "/a/b", false},   {"/a/bc", "/a/b", false},
        {"a/b", "/a", false},      {"/a/b", "", false},       {"/a/b/../c", "/a/b", false},
        {"/a/b/c", "/a/b/", true}, {"/x", "/", true},         {"/a/b/c", "/a/./b", true},
        {"a/b", "a", true},        {"/a/../a/b", "/a", false},
        // Names that are not UTF-8 compare as bytes: two different ones never
        // pass for each other.
        {"/g/\xfe/x/jeu", "/g/\xff/x", false}, {"/g/\xff/x/jeu", "/g/\xff/x", true},
    };
    for (const Case& c : cases) EXPECT_EQ(is_path_inside(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
}

// A trailing slash or "/." is dropped before the suffix is added, so "/x/y/." gives "/x/y.bak".
// Where the path does not end in a name, the suffix becomes a component of its own: "a/.." gives
// "a/../.bak".
TEST(AppendToFileName, ExtendsTheLastComponent) {
    struct Case {
        const char* path;
        const char* suffix;
        const char* expected;
    };
    const Case cases[] = {
        {"/x/y.json", ".tmp", "/x/y.json.tmp"},
        {"settings.json", ".bak", "settings.json.bak"},
        {"/x/y/", ".bak", "/x/y.bak"},
        {"/x/y/.", ".bak", "/x/y.bak"},
        {"/", ".bak", "/.bak"},
        {"", ".bak", ".bak"},
        {"a/..", ".bak", "a/../.bak"},
        {"/x/tasks.json", ".corrompu-17", "/x/tasks.json.corrompu-17"},
    };
    // The comparison is on the native text, because path equality would overlook a doubled slash.
    for (const Case& c : cases) EXPECT_EQ(append_to_file_name(c.path, c.suffix).native(), c.expected) << c.path;
}

// "a" has the empty path as its parent, whereas "/" and "" have none. Callers rely on the
// difference to accept a bare file name and refuse the root.
TEST(ParentFolder, DropsTheLastComponent) {
    struct Case {
        const char* input;
        std::optional<path> expected;
    };
    const Case cases[] = {
        {"/a/b", path("/a")}, {"/a", path("/")}, {"a", path("")},   {"a/b/", path("a")},
        {"/a//b", path("/a")}, {"/", std::nullopt}, {"", std::nullopt}, {"a/b/.", path("a")},
    };
    for (const Case& c : cases) EXPECT_EQ(parent_folder(c.input), c.expected) << c.input;
}

TEST(LastComponent, IsTheFileName) {
    EXPECT_EQ(last_component("/x/settings.json"), "settings.json");
    EXPECT_EQ(last_component("/x/y/"), "y");
    EXPECT_EQ(last_component("/"), std::nullopt);
    EXPECT_EQ(last_component("a/.."), std::nullopt);
    EXPECT_EQ(last_component(""), std::nullopt);
}

TEST(LossyPathText, ReplacesEachMaximalInvalidSequence) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const std::string r = "\xEF\xBF\xBD";
    // A sequence cut short counts as one error, but a byte that cannot follow its lead ends the
    // sequence at once: after ED, A0 is not allowed, so ED, A0 and 80 are replaced one by one. The
    // literal "\xFF" "b" is split because b would be read as another hex digit.
    const Case cases[] = {
        {"/home/zo\xC3\xAB/Jeux", "/home/zo\xC3\xAB/Jeux"},
        {"a\xFF" "b", "a" + r + "b"},
        {"\xE2\x82", r},                      // truncated three-byte form: one replacement
        {"\xE2\x82z", r + "z"},
        {"\xC0\xAF", r + r},                  // overlong
        {"\xED\xA0\x80", r + r + r},          // surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
        {"\xF0\x9F\x8E\xAE", "\xF0\x9F\x8E\xAE"},
    };
    for (const Case& c : cases) EXPECT_EQ(lossy_path_text(path(c.bytes)), c.text);
}

TEST(PathFromJsonText, RefusesANulByte) {
    auto parsed = json::parse_json(R"(["/srv/jeux\u0000/etc", "/srv/jeux"])");
    ASSERT_TRUE(parsed);
    const auto& items = *parsed->as_array();
    EXPECT_EQ(path_from_json_text(*items[0].as_string()), std::nullopt);
    EXPECT_EQ(path_from_json_text(*items[1].as_string()), path("/srv/jeux"));
    EXPECT_TRUE(has_nul_byte(path(std::string("a\0b", 3))));
    EXPECT_FALSE(has_nul_byte(path("ab")));
}

TEST(StripVerbatimPrefix, KeepsLinuxPaths) {
    // Even "//?/C:/x", which resembles a Windows verbatim path, comes back unchanged here; the
    // native text is compared so that its double slash counts.
    for (const char* p : {"/a/b", "relative", "", "//?/C:/x"}) EXPECT_EQ(strip_verbatim_prefix(p).native(), p);
}

}  // namespace
}  // namespace korvendil::fsutil
