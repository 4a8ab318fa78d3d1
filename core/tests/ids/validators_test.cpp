/*
 * Pins down the text rules for game ids, versions, platforms, archive names, timestamps and https
 * addresses. Each rule is shown by a list of accepted texts and a list of refused ones, chosen in
 * pairs around a limit, such as the longest allowed length and one character more. The text under
 * test is printed on failure in most loops, so a single bad entry can be found in its list.
 */
#include "ids/validators.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvendil::ids {
namespace {

TEST(IsValidId, AcceptsLowerCaseLettersDigitsAndInnerHyphens) {
    // 48 characters is the longest id. Hyphens may follow each other inside, and "com10" and
    // "console" pass because they only begin like a Windows device name.
    for (const std::string& id :
         std::vector<std::string>{"a", std::string(48, 'a'), "a--b", "9", "game-2", "com10", "console"}) {
        EXPECT_TRUE(is_valid_id(id)) << id;
    }
    // The explicit length in "a\0b" keeps the NUL byte in the string, which would otherwise end at
    // "a". The last four have valid characters and fail only as device names.
    for (const std::string& id : std::vector<std::string>{
             std::string(49, 'a'), std::string(), std::string("-a"), std::string("a-"), std::string("A"),
             std::string("a_b"), std::string("\xC3\xA9"), std::string("a b"), std::string("a\0b", 3),
             std::string("con"), std::string("com1"), std::string("lpt9"), std::string("nul")}) {
        EXPECT_FALSE(is_valid_id(id)) << id;
    }
}

TEST(IsWindowsReservedName, ReadsTheStemUpperCased) {
    // The stem ends at the first dot and loses its trailing spaces, so "aux .tar.gz" is read as
    // AUX. The bytes C2 B9, C2 B2 and C2 B3 are the superscripts 1, 2 and 3, which count as port
    // digits.
    for (auto name : {"nul.txt", "Com1", "lpt\xC2\xB2", "aux .tar.gz", "CONOUT$.log", "con", "PRN", "CONIN$",
                      "coM0", "LPT\xC2\xB9", "com\xC2\xB3.x", "nul   ", "Aux.", "con\xC4\xB1n$"}) {
        EXPECT_TRUE(is_windows_reserved_name(name)) << name;
    }
    // "conın$" above: the dotless i upper-cases to I, so it names CONIN$.
    for (auto name : {"com10", "console", "nul_x", "", ".con", " con", "com", "lpt\xC2\xB4",
                      "com\xC2\xB9\xC2\xB9", "com\xEF\xBC\x91", "conout", "\xFF\xFE", "c\xC3\xB6n"}) {
        // Near misses: a leading space or dot changes the stem, a port needs exactly one digit,
        // and a full-width 1 (EF BC 91) is not such a digit. Bytes that are not valid UTF-8 must
        // simply give no match.
        EXPECT_FALSE(is_windows_reserved_name(name)) << name;
    }
}

TEST(CheckGameId, RefusesMalformedIdsAsInvalidPath) {
    for (const std::string& id :
         std::vector<std::string>{std::string(), std::string(49, 'a'), std::string("Game"),
                                  std::string("my_game"), std::string("aux")}) {
        // "aux" is well formed as text and is refused for its reserved name, with the same kind
        // and message as the others.
        const auto result = check_game_id(id);
        ASSERT_FALSE(result) << id;
        EXPECT_EQ(result.error().kind, ErrorKind::invalid_path);
        EXPECT_EQ(result.error().message, "identifiant de jeu invalide");
    }
    EXPECT_TRUE(check_game_id("space-2049"));
}

TEST(IsValidVersion, AcceptsThreeNumbersAndAShortSuffix) {
    // Thirty digits do not fit into a 64-bit integer, so a version number must not be limited by
    // the range of a machine type.
    const std::string digits30(30, '7');
    for (const std::string& v : std::vector<std::string>{"1.0.0", "0.10.2", "1.2.3-beta.1", "1.2.3-rc-2",
                                                         "0.0.0", "1.2.3-" + std::string(32, 'a'),
                                                         digits30 + ".0.0", "10.20.30", "1.2.3-A.b-9"}) {
        EXPECT_TRUE(is_valid_version(v)) << v;
    }
    // A lone 0 is a valid number, but 01 is not. The suffix may have 32 characters, not 33, and a
    // "+build" part is refused although semantic versioning knows it.
    for (const std::string& v :
         std::vector<std::string>{"1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "1.2.3-", "1.2.3+build",
                                  "v1.2.3", "1.2.3-" + std::string(33, 'a'), "1.2.3.", ".1.2.3", "1..3", "",
                                  "1.2.3-a_b", "1.2.3-a+b", " 1.2.3", "1.2.x", "-1.2.3"}) {
        EXPECT_FALSE(is_valid_version(v)) << v;
    }
}

TEST(KnownPlatforms, MatchByteForByte) {
    EXPECT_TRUE(is_known_platform("linux-x64"));
    EXPECT_TRUE(is_known_platform("macos-universal"));
    // Neither case nor spaces are adjusted, so "linux-x64 " with its trailing space is unknown.
    for (auto text : {"Linux-x64", "linux", "linux-x64 ", "", "windows-arm64"})
        EXPECT_FALSE(is_known_platform(text));
    // An unknown name gives a null pointer, so the ASSERT stops the test before the pointer is
    // used. The entry's arch is "aarch64" although the platform's name says arm64.
    ASSERT_NE(find_platform("linux-arm64"), nullptr);
    EXPECT_EQ(find_platform("linux-arm64")->os, "linux");
    EXPECT_EQ(find_platform("linux-arm64")->arch, "aarch64");
    EXPECT_EQ(find_platform("windows-x64")->os, "windows");
    EXPECT_EQ(find_platform("nope"), nullptr);
}

TEST(IsValidArchiveFilename, AcceptsLowerCaseZipNames) {
    // 121 letters and ".zip" make 125 characters, the longest name accepted; one more letter in
    // front is refused below.
    const std::string longest = std::string(121, 'a') + ".zip";
    for (const std::string& name :
         std::vector<std::string>{"a.zip", "game-1.2.zip", "0.zip", longest, "a..zip"}) {
        EXPECT_TRUE(is_valid_archive_filename(name)) << name;
    }
    // The name must begin with a lower-case letter or a digit, which rules out ".zip", "..zip" and
    // "-a.zip", while "a..zip" above is fine.
    for (const std::string& name :
         std::vector<std::string>{"Game.zip", ".zip", "a.ZIP", "a b.zip", "a" + longest, "-a.zip", "..zip",
                                  "a.zip.txt", "a/b.zip", "a_b.zip", "zip", "\xC3\xA9.zip"}) {
        EXPECT_FALSE(is_valid_archive_filename(name)) << name;
    }
}

TEST(IsValidUtcTimestamp, AcceptsRealDatesInTheExactForm) {
    // Years divisible by 400, such as 2000 and 0000, have a 29 February; 1900 is divisible by 100
    // only and has none.
    for (auto text : {"2024-02-29T23:59:59Z", "2000-02-29T00:00:00Z", "0000-02-29T00:00:00Z",
                      "1970-01-01T00:00:00Z", "9999-12-31T23:59:59Z", "2025-04-30T12:30:45Z"}) {
        EXPECT_TRUE(is_valid_utc_timestamp(text)) << text;
    }
    // Second 60 is refused, so a leap second cannot be written. "+024" has the right length and
    // would pass a number parser that takes a sign, so each place must hold a digit.
    for (auto text :
         {"2023-02-29T00:00:00Z", "1900-02-29T00:00:00Z", "2024-04-31T00:00:00Z", "2024-01-01T24:00:00Z",
          "2024-01-01T00:00:60Z", "2024-01-01T00:60:00Z", "2024-01-01T00:00:00.5Z", "2024-01-01 00:00:00Z",
          "2024-01-01t00:00:00Z", "2024-01-01T00:00:00z", "2024-01-01T00:00:00+00:00", "2024-00-01T00:00:00Z",
          "2024-13-01T00:00:00Z", "2024-01-00T00:00:00Z", "2024-01-32T00:00:00Z", "2024-1-01T00:00:00Z",
          "+024-01-01T00:00:00Z", "2024-01-01T00:00:00", ""}) {
        EXPECT_FALSE(is_valid_utc_timestamp(text)) << text;
    }
}

TEST(IsValidHttpsUrl, AcceptsPlainHttpsAddresses) {
    const std::string longest = "https://a/" + std::string(490, 'b');
    // An "@" is allowed once the host has ended at "/", "?" or "#"; before that it would mark user
    // details, which are refused below.
    for (const std::string& url :
         std::vector<std::string>{"https://a", "https://cdn.example.org:8443/img/x.png?w=2&h=3#top", longest,
                                  "https://a/caf\xC3\xA9", "https://a?q", "https://a#f", "https://a/%20",
                                  "https://a/u@b", "https://a?to=u@b", "https://a#@"}) {
        EXPECT_TRUE(is_valid_https_url(url)) << url;
    }
    // The host is held to stricter rules than the rest: an "é" is fine in a path but not in a
    // host, and underscores and bracketed IPv6 addresses are refused there too. The scheme must be
    // in lower case.
    for (const std::string& url : std::vector<std::string>{"https://",
                                                           "http://a",
                                                           "HTTPS://a",
                                                           "https://user@a",
                                                           "https://user:pw@a/x",
                                                           "https:///path",
                                                           "https://?q",
                                                           "https://a b",
                                                           "https://a/b c",
                                                           "https://a/\"",
                                                           "https://a/'",
                                                           "https://a/|",
                                                           "https://a/<",
                                                           "https://a/{",
                                                           "https://a/\\",
                                                           "https://a/^",
                                                           "https://a/`",
                                                           "https://a/\x7F",
                                                           "https://a/\t",
                                                           "https://[::1]/",
                                                           "https://caf\xC3\xA9.fr/",
                                                           "https://a_b/",
                                                           longest + "c",
                                                           " https://a"}) {
        EXPECT_FALSE(is_valid_https_url(url)) << url;
    }
}

}  // namespace
}  // namespace korvendil::ids
