#include "main/platform/page_response.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "main/platform/navigation_rule.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::shell_tests {
const main::platform::AssetTable& test_page_assets();
}

namespace korvendil::main::platform {
namespace {

const AssetTable& page() { return shell_tests::test_page_assets(); }

std::string header(const SchemeResponse& r, std::string_view name) {
    for (const auto& [n, v] : r.headers)
        if (n == name) return v;
    return "";
}

std::string base64_sha256(std::string_view bytes) {
    unsigned char digest[32];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    unsigned char text[64];
    int n = EVP_EncodeBlock(text, digest, 32);
    return std::string(reinterpret_cast<char*>(text), static_cast<std::size_t>(n));
}

TEST(EmbeddedPage, EveryFileOfTheFolderComesBackByteForByte) {
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(KV_SHELL_PAGE_DIR)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        std::string path = "/" + std::filesystem::relative(entry.path(), KV_SHELL_PAGE_DIR).generic_string();
        const AssetRecord* record = find_asset(page(), path);
        ASSERT_NE(record, nullptr) << path;
        EXPECT_EQ(decompress_asset(*record), test::read_file(entry.path())) << path;
    }
    EXPECT_EQ(page().records.size(), files);
}

TEST(EmbeddedPage, ListsTheHashOfEveryInjectedScript) {
    std::vector<std::string> expected;
    std::string list = KV_SHELL_SCRIPT_FILES;
    for (std::size_t at = 0; at <= list.size();) {
        std::size_t end = list.find('|', at);
        if (end == std::string::npos) end = list.size();
        expected.push_back("'sha256-" + base64_sha256(test::read_file(list.substr(at, end - at))) + "'");
        at = end + 1;
    }
    std::vector<std::string> actual(page().global_script_hashes.begin(), page().global_script_hashes.end());
    EXPECT_EQ(actual, expected);
}

TEST(PageScheme, ServesFilesWithTheirTypeAndThePolicyOnHtmlOnly) {
    struct Case {
        std::string_view path;
        int status;
        std::string_view type;
        bool policy;
    };
    const Case cases[] = {
        {"/index.html", 200, "text/html; charset=utf-8", true},
        {"/", 200, "text/html; charset=utf-8", true},
        {"", 200, "text/html; charset=utf-8", true},
        {"/test.js", 200, "text/javascript; charset=utf-8", false},
        {"/test.css", 200, "text/css; charset=utf-8", false},
        {"/missing.js", 404, "", false},
        {"/INDEX.html", 404, "", false},
        {"index.html", 404, "", false},
        {"/../index.html", 404, "", false},
    };
    for (const auto& c : cases) {
        SchemeResponse r = page_response(page(), c.path, "default-src 'self'");
        EXPECT_EQ(r.status, c.status) << c.path;
        EXPECT_EQ(r.content_type, c.type) << c.path;
        EXPECT_EQ(header(r, "Content-Security-Policy"), c.policy ? "default-src 'self'" : "") << c.path;
        if (c.status == 404) {
            EXPECT_TRUE(r.body.empty() && r.headers.empty()) << c.path;
        }
    }
}

TEST(PageScheme, ARecordThatDoesNotDecompressToItsSizeIsNotFound) {
    const AssetRecord* index = find_asset(page(), "/index.html");
    ASSERT_NE(index, nullptr);
    AssetRecord longer = *index;
    longer.size -= 1;
    AssetRecord shorter = *index;
    shorter.size += 1;
    AssetRecord cut = *index;
    cut.brotli.remove_suffix(3);
    for (const AssetRecord& broken : {longer, shorter, cut}) {
        AssetTable table{{broken}, {}};
        EXPECT_EQ(page_response(table, "/index.html", "p").status, 404);
    }
}

TEST(PagePolicy, AddsTheScriptHashesToScriptSrc) {
    std::vector<std::string_view> hashes{"'sha256-A='", "'sha256-B='"};
    struct Case {
        std::string_view policy;
        std::string_view expected;
    };
    const Case cases[] = {
        {"default-src 'self'; script-src 'self'; style-src 'self'",
         "default-src 'self'; script-src 'self' 'sha256-A=' 'sha256-B='; style-src 'self'"},
        {"script-src 'self'", "script-src 'self' 'sha256-A=' 'sha256-B='"},
        {"default-src 'self'; script-src-elem 'none'", "default-src 'self'; script-src-elem 'none'; script-src 'self' 'sha256-A=' 'sha256-B='"},
        {"", "script-src 'self' 'sha256-A=' 'sha256-B='"},
    };
    for (const auto& c : cases) EXPECT_EQ(policy_with_script_hashes(c.policy, hashes), c.expected) << c.policy;
    EXPECT_EQ(policy_with_script_hashes("script-src 'self'", {}), "script-src 'self'");
}

TEST(NavigationRule, OnlyThePageDocumentAndItsRouteChanges) {
    constexpr std::string_view page = "korvendil://localhost/index.html#bridge";
    struct Case {
        std::string_view address;
        bool allowed;
    };
    const Case cases[] = {
        {"korvendil://localhost/index.html", true},
        {"korvendil://localhost/index.html#bridge", true},
        {"korvendil://localhost/index.html#/games?category=rpg", true},
        {"korvendil://localhost/index.html#", true},
        // Another document of the page's own origin, even one the scheme answers.
        {"korvendil://localhost", false},
        {"korvendil://localhost/", false},
        {"korvendil://localhost?x", false},
        {"korvendil://localhost/index.html?x", false},
        {"korvendil://localhost/index.htmlx", false},
        {"korvendil://localhost//index.html", false},
        {"korvendil://localhost/missing.html", false},
        {"korvendil://localhost/assets/index.js", false},
        // Empty documents would leave a white window with no way back.
        {"about:blank", false},
        {"about:srcdoc", false},
        {"about:blank#x", false},
        {"korvendil://localhost.evil.example/index.html", false},
        {"korvendil://localhostx/index.html", false},
        {"korvendil://other/index.html", false},
        {"kvasset://localhost/index.html", false},
        {"https://localhost/index.html", false},
        {"data:text/html,<p>x</p>", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_page_navigation_allowed(c.address, page), c.allowed) << c.address;
    EXPECT_TRUE(is_page_navigation_allowed("korvendil://localhost/index.html", "korvendil://localhost/index.html"));
}

TEST(NavigationRule, NoFrameOfThePageHoldsADocument) {
    constexpr std::string_view page = "korvendil://localhost/index.html";
    struct Case {
        std::string_view address;
        bool main_frame;
        bool allowed;
    };
    const Case cases[] = {
        {"korvendil://localhost/index.html", true, true},
        {"korvendil://localhost/index.html#/home", true, true},
        {"korvendil://localhost/missing.html", true, false},
        // The page framed inside itself: refused, whatever the address.
        {"korvendil://localhost/index.html", false, false},
        {"korvendil://localhost/index.html#/home", false, false},
        {"korvendil://localhost/frame.html", false, false},
        {"about:blank", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_frame_document_allowed(c.address, page, c.main_frame), c.allowed) << c.address << " " << c.main_frame;
}

TEST(NavigationRule, LogLinesKeepOnlyTheOrigin) {
    EXPECT_EQ(address_origin_for_log("https://user:secret@example.org:8443/p?key=k#f"), "https://example.org:8443");
    EXPECT_EQ(address_origin_for_log("https://example.org?token=t"), "https://example.org");
    EXPECT_EQ(address_origin_for_log("about:blank"), "about:blank");
}

}  // namespace
}  // namespace korvendil::main::platform
