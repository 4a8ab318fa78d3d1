/*
 * Checks how the library document (installed games, security records and roots) is written as JSON
 * and read back. Most read cases pass their text to read_text, which stores it in a temporary file
 * and runs the real file reader on it, while game_element supplies a valid game that a case then
 * spoils in one member. The tests separate two kinds of bad input: a game or security element that
 * breaks a required rule makes the whole file unreadable, whereas optional members and roots fall
 * back to a default or are skipped. Writing is checked as exact text and by comparing the value
 * read back.
 */
#include "store/library.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include "testing/temp_dir.hpp"

namespace korvendil::store {
namespace {

using test::TempDir;
using test::write_file;

// Builds a game with values fixed by its two arguments, so that expected JSON can be written by
// hand. The last digit of the revision ends the release id, which keeps the id's length constant:
// revision 7 ends it in 7, and 12 would end it in 2. last_played_at stays unset here and is
// written as null.
InstalledGame sample_game(std::string id, std::uint64_t revision) {
    InstalledGame g;
    g.game_id = std::move(id);
    g.release_id = "01J0000000000000000000000" + std::to_string(revision % 10);
    g.version = fmt::format("1.0.{}", revision);
    g.revision = revision;
    g.install_dir = "/lib/Games/" + g.game_id;
    g.size_bytes = 1234;
    g.installed_at = "2025-03-30T01:00:00Z";
    // The manifest holds quotes and a final newline on purpose, so writing it as a JSON string has
    // to escape both.
    g.manifest = "{\"game_id\":\"" + g.game_id + "\"}\n";
    g.signature = "c2ln";
    g.key_id = "kv-2025";
    g.archive_sha256 = std::string(64, 'a');
    return g;
}

// The outcome is returned by value, so callers can examine it after the local directory object is
// gone.
LoadOutcome<LibraryFile> read_text(std::string_view text) {
    TempDir dir;
    write_file(dir / "library.json", text);
    return read_library_file(dir / "library.json");
}

// One complete game element without the member `drop`, with the member text `extra` added.
std::string game_element(std::string_view id, std::string_view drop = {}, std::string_view extra = {}) {
    // The values are raw JSON text, not C++ values: strings carry their own quotes, while numbers
    // and null stand bare. The id is inserted without escaping, so it must not contain a quote or
    // a backslash.
    std::vector<std::pair<std::string, std::string>> members = {
        {"game_id", fmt::format("\"{}\"", id)}, {"release_id", "\"r\""}, {"version", "\"1.0.0\""},
        {"revision", "3"}, {"install_dir", "\"/g\""}, {"size_bytes", "10"}, {"installed_at", "\"t\""},
        {"last_played_at", "null"}, {"manifest", "\"m\""}, {"signature", "\"s\""}, {"key_id", "\"k\""},
        {"archive_sha256", "\"d\""}};
    std::string out = "{";
    for (const auto& [key, value] : members) {
        // The default empty `drop` equals none of these names, so the element stays complete. To
        // replace a member, a caller drops it and passes the new text as `extra`, which avoids two
        // members of the same name in one object.
        if (key == drop) continue;
        // `out` starts as the single character "{", so a size above 1 means a member has been
        // written and a comma is due. This still holds when the first member is the one dropped.
        out += fmt::format("{}\"{}\": {}", out.size() > 1 ? ", " : "", key, value);
    }
    if (!extra.empty()) out += fmt::format("{}{}", out.size() > 1 ? ", " : "", extra);
    return out + "}";
}

// Games and security records are inserted with zeta before alpha and expected with alpha first, so
// those lists come out sorted by id. Roots and revoked revisions must keep the order they were
// given, which is why both are deliberately unsorted here.
TEST(LibraryJson, WritesEveryMemberInItsOrder) {
    LibraryFile library;
    library.roots = {"/b-root", "/a-root"};
    auto later = sample_game("zeta", 2);
    later.last_played_at = "2025-04-01T10:00:00Z";
    library.games.emplace("zeta", later);
    library.games.emplace("alpha", sample_game("alpha", 7));
    library.security["zeta"] = SecurityRecord{2, "", {}};
    library.security["alpha"] = SecurityRecord{7, std::string(64, 'a'), {3, 1}};

    // `played` is inserted as raw JSON, so the caller passes either null or a text with its
    // quotes. In these raw strings a doubled brace gives one brace, and \" and \n stay as two
    // characters, which is just how the manifest's quotes and newline look once escaped in JSON.
    auto game_text = [](const InstalledGame& g, std::string_view played) {
        return fmt::format(
            R"({{"game_id":"{}","release_id":"{}","version":"{}","revision":{},"install_dir":"{}","size_bytes":1234,)"
            R"("installed_at":"2025-03-30T01:00:00Z","last_played_at":{},"manifest":"{{\"game_id\":\"{}\"}}\n",)"
            R"("signature":"c2ln","key_id":"kv-2025","archive_sha256":"{}"}})",
            g.game_id, g.release_id, g.version, g.revision, g.install_dir.string(), played, g.game_id,
            std::string(64, 'a'));
    };
    EXPECT_EQ(json::to_json_text(library_json(library)),
              fmt::format(R"({{"format":1,"games":[{},{}],"security":[)"
                          R"({{"game_id":"alpha","max_revision":7,"max_revision_sha256":"{}","revoked":[3,1]}},)"
                          R"({{"game_id":"zeta","max_revision":2,"max_revision_sha256":"","revoked":[]}}],)"
                          R"("roots":["/b-root","/a-root"]}})",
                          game_text(library.games["alpha"], "null"),
                          game_text(later, "\"2025-04-01T10:00:00Z\""), std::string(64, 'a')));
}

// The record for "gone" has no matching game, so equality after the round trip also shows that a
// security record lives on without an installed game.
TEST(LibraryJson, ReadsBackWhatItWrites) {
    LibraryFile library;
    library.roots = {"/r"};
    library.games.emplace("g", sample_game("g", 4));
    library.security["g"] = SecurityRecord{4, "ab", {2}};
    library.security["gone"] = SecurityRecord{9, "cd", {}};
    auto outcome = read_text(json::to_json_text(library_json(library)));
    ASSERT_TRUE(outcome.is_loaded());
    EXPECT_EQ(*outcome.value(), library);
    EXPECT_FALSE(outcome.value()->games["g"].last_played_at);  // null reads back as absent
}

// Shows that one bad element is not skipped but costs the whole file, even when the elements
// around it are valid.
TEST(LibraryFileReader, RefusesTheWholeFileForOneIncompleteElement) {
    const std::string ok = game_element("g");
    const std::string security_ok = R"({"game_id": "g", "max_revision": 3})";
    auto doc = [](std::string games, std::string security) {
        return fmt::format(R"({{"format": 1, "games": [{}], "security": [{}], "roots": []}})", games, security);
    };
    // The first four documents lack one of the two lists or give it as an object. The others put a
    // single bad element beside a valid one. "con" is made of plain lowercase letters yet is
    // refused as an id; it is a reserved device name on Windows. Revisions must be non-negative
    // integers, so -1, 1.5 and "3" all fail.
    std::vector<std::string> refused = {
        R"({"games": [], "roots": []})",
        fmt::format(R"({{"security": [{}]}})", security_ok),
        R"({"games": {}, "security": []})",
        R"({"games": [], "security": {}})",
        doc("1", security_ok),
        doc(game_element("Bad_Id"), security_ok),
        doc(game_element("con"), security_ok),
        doc(game_element("g", "revision", R"("revision": -1)"), security_ok),
        doc(game_element("g", "revision", R"("revision": 1.5)"), security_ok),
        doc(game_element("g", "revision", R"("revision": "3")"), security_ok),
        doc(ok, R"({"game_id": "g"})"),
        doc(ok, R"({"game_id": "g", "max_revision": -3})"),
        doc(ok, R"({"game_id": "G", "max_revision": 3})"),
        doc(ok, "[]"),
    };
    // size_bytes, last_played_at and archive_sha256 are left out of this list because the reader
    // accepts a game without a usable value for them.
    for (const char* required : {"game_id", "release_id", "version", "revision", "install_dir", "installed_at",
                                 "manifest", "signature", "key_id"})
        refused.push_back(doc(game_element("g", required), security_ok));
    refused.push_back(doc(game_element("g", "key_id", R"("key_id": null)"), security_ok));
    refused.push_back(doc(game_element("g", "install_dir", R"("install_dir": "/jeux/g\u0000/x")"), security_ok));
    for (const auto& text : refused) EXPECT_TRUE(read_text(text).is_unreadable()) << text;
}

// The document has neither "format" nor "roots" and still loads, so both may be missing.
// "no-digest" has no security record, which shows that the two lists need not name the same games.
TEST(LibraryFileReader, OptionalMembersFallBack) {
    auto text = fmt::format(
        R"({{"games": [{}, {}, {}], "security": [{}, {}]}})",
        game_element("no-size", "size_bytes", R"("size_bytes": "big")"),
        game_element("no-digest", "archive_sha256", R"("unknown": true)"),
        game_element("played", "last_played_at", R"("last_played_at": "2025-01-01T00:00:00Z")"),
        R"({"game_id": "no-size", "max_revision": 1, "max_revision_sha256": 5, "revoked": [3, "x", 4, -1]})",
        R"({"game_id": "played", "max_revision": 2, "revoked": "none"})");
    auto outcome = read_text(text);
    ASSERT_TRUE(outcome.is_loaded());
    const LibraryFile& lib = *outcome.value();
    EXPECT_TRUE(lib.roots.empty());
    EXPECT_EQ(lib.games.at("no-size").size_bytes, 0u);
    EXPECT_EQ(lib.games.at("no-digest").archive_sha256, "");
    EXPECT_EQ(lib.games.at("no-digest").size_bytes, 10u);
    EXPECT_EQ(lib.games.at("played").last_played_at, "2025-01-01T00:00:00Z");
    // The digest 5 is not a text and becomes empty. From the revoked list [3, "x", 4, -1] the
    // usable numbers 3 and 4 stay in order, so one bad entry does not discard the rest.
    EXPECT_EQ(lib.security.at("no-size"), (SecurityRecord{1, "", {3, 4}}));
    EXPECT_EQ(lib.security.at("played"), (SecurityRecord{2, "", {}}));
}

// Two elements with the same id are not an error: the second replaces the first, giving version
// 2.0.0 and max_revision 8. Among the five roots, the number, the null and the path with a NUL are
// dropped and the other two keep their order.
TEST(LibraryFileReader, LaterDuplicateWinsAndRootsKeepOnlyTexts) {
    auto text = fmt::format(
        R"({{"games": [{}, {}], "security": [{}, {}], "roots": ["/a", 3, null, "/n\u0000ul", "/b"]}})",
        game_element("g", "version", R"("version": "1.0.0")"), game_element("g", "version", R"("version": "2.0.0")"),
        R"({"game_id": "g", "max_revision": 1})", R"({"game_id": "g", "max_revision": 8})");
    auto outcome = read_text(text);
    ASSERT_TRUE(outcome.is_loaded());
    EXPECT_EQ(outcome.value()->games.size(), 1u);
    EXPECT_EQ(outcome.value()->games.at("g").version, "2.0.0");
    EXPECT_EQ(outcome.value()->security.at("g").max_revision, 8u);
    EXPECT_EQ(outcome.value()->roots, (std::vector<std::filesystem::path>{"/a", "/b"}));

    auto no_roots = read_text(R"({"games": [], "security": [], "roots": "x"})");
    ASSERT_TRUE(no_roots.is_loaded());
    EXPECT_TRUE(no_roots.value()->roots.empty());
}

// With no game left, the security record and the root must still survive a write and a read. The
// writer takes the directory and picks the file name itself, while the reader takes the full file
// path.
TEST(LibraryFileReader, UninstalledEverythingKeepsRecordsAndRoots) {
    TempDir dir;
    LibraryFile library;
    library.roots = {"/r"};
    library.security["g"] = SecurityRecord{5, "ee", {}};
    ASSERT_TRUE(write_library_file(dir.path(), library));
    auto outcome = read_library_file(dir / kLibraryFileName);
    ASSERT_TRUE(outcome.is_loaded());
    EXPECT_EQ(*outcome.value(), library);
    // The very first write already leaves a copy with the same bytes as the main file, so there is
    // something to fall back on from the start.
    EXPECT_EQ(test::read_file(dir / "library.json.bak"), test::read_file(dir / "library.json"));
    EXPECT_EQ(installs_dir(dir.path()), dir.path() / "installs");
}

}  // namespace
}  // namespace korvendil::store
