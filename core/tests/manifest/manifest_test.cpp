/*
 * Checks the manifest parser by editing one known good document and looking at the outcome. Most
 * cases swap a single piece of its text through manifest_with, so a result can be traced to that
 * edit. Accepted edits mark the limits of each rule; refused ones must give an error that names
 * the field at fault. Because only one field is named, the order of the checks is visible to
 * callers, and a test of its own fixes it.
 */
#include "manifest/manifest.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "manifest/test_manifest.hpp"

namespace korvendil::manifest {
namespace {

using testing::kGoodManifest;
using testing::manifest_with;

// The numbers in the good manifest all differ, so two fields filled from each other's member would
// be noticed.
TEST(ParseManifest, ReadsEveryField) {
    const auto manifest = parse_manifest(kGoodManifest);
    // This must stop the test on failure, since the lines below dereference the result.
    ASSERT_TRUE(manifest) << manifest.error().message;
    EXPECT_EQ(manifest->release_id, "01HQ3K5V8W9X2Y4Z6A7B8C9D0E");
    EXPECT_EQ(manifest->game_id, "lanterne");
    EXPECT_EQ(manifest->platform, "linux-x64");
    EXPECT_EQ(manifest->version, "1.4.2");
    EXPECT_EQ(manifest->revision, 7u);
    EXPECT_EQ(manifest->executable, "bin/lanterne.x86_64");
    EXPECT_EQ(manifest->unpacked_size, 104857600u);
    EXPECT_EQ(manifest->file_count, 42u);
    EXPECT_EQ(manifest->created_at, "2026-11-03T14:05:09Z");
    EXPECT_EQ(manifest->key_id, "korvendil-2026");
    EXPECT_EQ(manifest->archive,
              (ArchiveFacts{"lanterne-1.4.2-linux-x64.zip", 52428800,
                            "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"}));
    EXPECT_EQ(manifest->min_launcher_version, "0.1.0");
}

// 9007199254740991 is 2^53 - 1, the end of the range in which a double holds every integer
// exactly. Sizes and the file count may be 0, unlike the revision. Key identifiers are tried at
// their shortest and longest, 3 and 32 characters, and unknown members are ignored whatever their
// type.
TEST(ParseManifest, AcceptsTheEdgesOfEachRule) {
    const std::pair<std::string_view, std::string_view> edits[] = {
        {R"("min_launcher_version":"0.1.0")", R"("min_launcher_version":null)"},
        {R"(,"min_launcher_version":"0.1.0")", ""},
        {R"("revision":7)", R"("revision":9007199254740991)"},
        {R"("unpacked_size":104857600)", R"("unpacked_size":0)"},
        {R"("file_count":42)", R"("file_count":0)"},
        {R"("size":52428800)", R"("size":9007199254740991)"},
        {R"("key_id":"korvendil-2026")", R"("key_id":"k-1")"},
        {R"("key_id":"korvendil-2026")", R"("key_id":"abcdefghijklmnopqrstuvwxyz-01234")"},
        {R"("schema":1,)", R"("schema":1,"notes":{"any":[1,2]},"extra":"ignored",)"},
        {R"("executable":"bin/lanterne.x86_64")", R"("executable":"Lanterne")"},
    };
    for (const auto& [from, to] : edits) {
        const auto text = manifest_with(from, to);
        const auto manifest = parse_manifest(text);
        // The streamed part is evaluated only when the expectation fails, so error() is not called
        // on a manifest that parsed.
        EXPECT_TRUE(manifest) << text << "\n" << manifest.error().message;
    }
    const auto no_minimum = parse_manifest(manifest_with(R"("min_launcher_version":"0.1.0")", R"("min_launcher_version":null)"));
    ASSERT_TRUE(no_minimum);
    // A null minimum must give no value at all, which differs from an empty string.
    EXPECT_EQ(no_minimum->min_launcher_version, std::nullopt);
}

TEST(ParseManifest, AcceptsMembersInAnyOrder) {
    const std::string reordered =
        R"({"archive":{"sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",)"
        R"("size":52428800,"filename":"lanterne-1.4.2-linux-x64.zip"},"key_id":"korvendil-2026",)"
        R"("min_launcher_version":"0.1.0","created_at":"2026-11-03T14:05:09Z","file_count":42,)"
        R"("unpacked_size":104857600,"executable":"bin/lanterne.x86_64","revision":7,"version":"1.4.2",)"
        R"("platform":"linux-x64","game_id":"lanterne","release_id":"01HQ3K5V8W9X2Y4Z6A7B8C9D0E","schema":1})";
    const auto manifest = parse_manifest(reordered);
    ASSERT_TRUE(manifest) << manifest.error().message;
    // Comparing whole manifests covers every field at once. The reference text is parsed here
    // without a check, as the first test already requires it to parse.
    EXPECT_EQ(*manifest, *parse_manifest(kGoodManifest));
}

// An edit of the good manifest and the field its error must name. The texts are raw fragments, not
// whole members, so an edit can rename a member, remove it with its comma or break the JSON.
struct FieldCase {
    const char* from;
    const char* to;
    const char* field;
};

// Integers must be written as such: 1.0 and 1e0 are refused for the schema although they equal 1.
// Some edits add a member "x" that takes over the rest of the old value, so the document stays
// valid JSON and only the intended type is wrong. A fault inside the archive is reported as
// "archive", not by its inner name. The letters I, L, O and U are refused in a release id, and
// "con", a reserved device name on Windows, is refused as a game id even for a Linux build.
TEST(ParseManifest, NamesTheFieldOfEachBrokenRule) {
    const FieldCase cases[] = {
        // schema, and everything the JSON reader refuses
        {R"("schema":1)", R"("schema":1.0)", "schema"},
        {R"("schema":1)", R"("schema":"1")", "schema"},
        {R"("schema":1)", R"("schema":2)", "schema"},
        {R"("schema":1)", R"("schema":1e0)", "schema"},
        {R"("schema":1,)", "", "schema"},
        {R"({"schema":1,)", R"({"schema":1,"schema":1,)", "schema"},  // duplicate key
        {R"("min_launcher_version":"0.1.0"})", R"("min_launcher_version":"0.1.0"}x)", "schema"},
        {R"({"schema")", R"([{"schema")", "schema"},
        {R"("lanterne")", "\"lan\xFFterne\"", "schema"},  // not UTF-8
        // presence and type
        {R"("release_id":"01HQ3K5V8W9X2Y4Z6A7B8C9D0E",)", "", "release_id"},
        {R"("release_id":"01HQ3K5V8W9X2Y4Z6A7B8C9D0E")", R"("release_id":26)", "release_id"},
        {R"("game_id":"lanterne")", R"("game_id":null)", "game_id"},
        {R"("platform":"linux-x64",)", "", "platform"},
        {R"("version":"1.4.2")", R"("version":1.4)", "version"},
        {R"("revision":7)", R"("revision":"7")", "revision"},
        {R"("revision":7)", R"("revision":9007199254740992)", "revision"},
        {R"("revision":7)", R"("revision":7.0)", "revision"},
        {R"("executable":"bin/lanterne.x86_64")", R"("executable":["bin/lanterne.x86_64"])", "executable"},
        {R"("unpacked_size":104857600)", R"("unpacked_size":-1)", "unpacked_size"},
        {R"("unpacked_size":104857600)", R"("unpacked_size":1e3)", "unpacked_size"},
        {R"("file_count":42,)", "", "file_count"},
        {R"("created_at":"2026-11-03T14:05:09Z")", R"("created_at":1762178709)", "created_at"},
        {R"("key_id":"korvendil-2026",)", "", "key_id"},
        {R"("archive":{)", R"("archive":"lanterne.zip","x":{)", "archive"},
        {R"("filename":"lanterne-1.4.2-linux-x64.zip",)", "", "archive"},
        {R"("size":52428800)", R"("size":9007199254740992)", "archive"},
        {R"("size":52428800)", R"("size":"52428800")", "archive"},
        {R"("sha256":"9f86)", R"("sha256":null,"x":"9f86)", "archive"},
        // min_launcher_version: absent or null, else a valid version
        {R"("min_launcher_version":"0.1.0")", R"("min_launcher_version":"")", "min_launcher_version"},
        {R"("min_launcher_version":"0.1.0")", R"("min_launcher_version":3)", "min_launcher_version"},
        {R"("min_launcher_version":"0.1.0")", R"("min_launcher_version":"v0.1.0")", "min_launcher_version"},
        // values
        {"01HQ3K5V8W9X2Y4Z6A7B8C9D0E", "01hQ3K5V8W9X2Y4Z6A7B8C9D0E", "release_id"},
        {"01HQ3K5V8W9X2Y4Z6A7B8C9D0E", "01HQ3K5V8W9X2Y4Z6A7B8C9DIE", "release_id"},
        {"01HQ3K5V8W9X2Y4Z6A7B8C9D0E", "01HQ3K5V8W9X2Y4Z6A7B8C9DLE", "release_id"},
        {"01HQ3K5V8W9X2Y4Z6A7B8C9D0E", "01HQ3K5V8W9X2Y4Z6A7B8C9DOE", "release_id"},
        {"01HQ3K5V8W9X2Y4Z6A7B8C9D0E", "01HQ3K5V8W9X2Y4Z6A7B8C9DUE", "release_id"},
        {"01HQ3K5V8W9X2Y4Z6A7B8C9D0E", "01HQ3K5V8W9X2Y4Z6A7B8C9D0", "release_id"},
        {"01HQ3K5V8W9X2Y4Z6A7B8C9D0E", "01HQ3K5V8W9X2Y4Z6A7B8C9D0EF", "release_id"},
        {R"("game_id":"lanterne")", R"("game_id":"Lanterne")", "game_id"},
        {R"("game_id":"lanterne")", R"("game_id":"con")", "game_id"},
        {R"("platform":"linux-x64")", R"("platform":"linux-riscv64")", "platform"},
        {R"("version":"1.4.2")", R"("version":"1.04.2")", "version"},
        {R"("revision":7)", R"("revision":0)", "revision"},
        {"lanterne-1.4.2-linux-x64.zip", "lanterne-1.4.2-linux-x64.tar", "archive"},
        {"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
         "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08", "archive"},
        {"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
         "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a0", "archive"},
        {"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
         "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a0g", "archive"},
        {"bin/lanterne.x86_64", "bin/lanterne.exe", "executable"},
        {"bin/lanterne.x86_64", "bin/../lanterne", "executable"},
        {"bin/lanterne.x86_64", "bin/", "executable"},
        {"2026-11-03T14:05:09Z", "2026-02-30T14:05:09Z", "created_at"},
        {"2026-11-03T14:05:09Z", "2026-11-03 14:05:09Z", "created_at"},
        {"korvendil-2026", "kv", "key_id"},
        {"korvendil-2026", "abcdefghijklmnopqrstuvwxyz-012345", "key_id"},
        {"korvendil-2026", "korvendil_2026", "key_id"},
        {"korvendil-2026", "Korvendil-2026", "key_id"},
        // the executable rule is the one of the manifest's platform
        {R"("platform":"linux-x64")", R"("platform":"windows-x64")", "executable"},  // checked for its platform
    };
    for (const auto& c : cases) {
        const std::string text = manifest_with(c.from, c.to);
        const auto manifest = parse_manifest(text);
        // Stops at the first edit that is wrongly accepted, because error() below needs a failed
        // result.
        ASSERT_FALSE(manifest) << text;
        // The whole error is compared, kind and French message together, so a change in either one
        // fails here.
        EXPECT_EQ(manifest.error(),
                  (CoreError{fmt::format("manifeste invalide : champ « {} »", c.field), ErrorKind::manifest_invalid}))
            << text;
    }
}

// Without a usable object there is no better field to name, so such input is reported under
// "schema". The empty object ends the same way because it lacks that member.
TEST(ParseManifest, RefusesADocumentThatIsNoObject) {
    for (std::string_view text : {"", " ", "[]", "null", "1", "\"schema\"", "{}", "[{\"schema\":1}]"}) {
        const auto manifest = parse_manifest(text);
        ASSERT_FALSE(manifest) << text;
        EXPECT_EQ(manifest.error().message, "manifeste invalide : champ « schema »") << text;
    }
}

// The release id stays broken throughout, and the second fault decides which field is named. If
// the second fault wins, its check runs earlier than the one on the value of the release id.
TEST(ParseManifest, ChecksPresenceBeforeValuesAndMinimumBeforeValues) {
    // A bad release id alone, then with a broken later member of each stage.
    const std::string bad_id = manifest_with("01HQ3K5V8W9X2Y4Z6A7B8C9D0E", "01uq1p3i0z7e8s3b5q7e0t9r0l");
    EXPECT_EQ(parse_manifest(bad_id).error().message, "manifeste invalide : champ « release_id »");
    // Works on its own copy, so the edits do not pile up. If the searched text is absent, find
    // gives npos and replace throws, so an outdated pattern cannot pass as an unedited document.
    auto with = [&](std::string_view from, std::string_view to) {
        std::string text = bad_id;
        text.replace(text.find(from), from.size(), to);
        return parse_manifest(text).error().message;
    };
    // Renaming the member makes the hash absent, a fault of presence, which is found before the
    // bad value.
    EXPECT_EQ(with(R"("sha256":)", R"("sha2":)"), "manifeste invalide : champ « archive »");
    EXPECT_EQ(with(R"("key_id":"korvendil-2026",)", ""), "manifeste invalide : champ « key_id »");
    // false is neither null nor a string, and this check too comes before the values.
    EXPECT_EQ(with(R"("min_launcher_version":"0.1.0")", R"("min_launcher_version":false)"),
              "manifeste invalide : champ « min_launcher_version »");
    // Here both faults lie in values, and the release id is checked before the key id.
    EXPECT_EQ(with(R"("key_id":"korvendil-2026")", R"("key_id":"K")"), "manifeste invalide : champ « release_id »");
}

// Lengths from 3 to 32 pass: the identifier ending in k01 has 32 characters, the one ending in
// k012 has 33. Hyphens may stand anywhere, so "---" is valid, while an accented letter falls
// outside the allowed set.
TEST(IsValidKeyId, AllowsLowerCaseDigitsAndHyphen) {
    for (auto id : {"abc", "a-1", "---", "korvendil-release-2026-11-03-k01"}) EXPECT_TRUE(is_valid_key_id(id)) << id;
    for (auto id : {"", "ab", "abC", "a_b", "a.b", "a b", "korvendil-release-2026-11-03-k012", "clé"}) {
        EXPECT_FALSE(is_valid_key_id(id)) << id;
    }
}

}  // namespace
}  // namespace korvendil::manifest
