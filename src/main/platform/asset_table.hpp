// The page's files as the launcher embeds them: each file's path, content type,
// original size and Brotli-compressed bytes, plus the hashes of the scripts the
// shell injects into the page (for the content security policy). The table is
// generated at build time by scripts/embed_page.mjs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvendil::main::platform {

struct AssetRecord {
    std::string_view path;          // "/index.html", "/assets/index-1a2b3c4d.js"
    std::string_view content_type;  // "text/html; charset=utf-8"
    std::size_t size = 0;           // bytes once decompressed
    std::string_view brotli;        // the compressed bytes
};

struct AssetTable {
    std::vector<AssetRecord> records;
    std::vector<std::string_view> global_script_hashes;  // "'sha256-<44 Base64>'"
};

// The record of exactly this path, or none.
const AssetRecord* find_asset(const AssetTable& table, std::string_view path);

// The record's bytes; none when they do not decompress to exactly `size` bytes.
std::optional<std::string> decompress_asset(const AssetRecord& record);

}  // namespace korvendil::main::platform
