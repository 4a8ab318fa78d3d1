#include "main/platform/asset_table.hpp"

#include <brotli/decode.h>

namespace korvendil::main::platform {

const AssetRecord* find_asset(const AssetTable& table, std::string_view path) {
    for (const auto& record : table.records)
        if (record.path == path) return &record;
    return nullptr;
}

std::optional<std::string> decompress_asset(const AssetRecord& record) {
    std::string out(record.size, '\0');
    // One spare byte, so that a record holding more than its stated size fails
    // instead of being cut to fit.
    out.push_back('\0');
    std::size_t decoded = out.size();
    auto status = BrotliDecoderDecompress(record.brotli.size(), reinterpret_cast<const std::uint8_t*>(record.brotli.data()),
                                          &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
    if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != record.size) return std::nullopt;
    out.resize(decoded);
    return out;
}

}  // namespace korvendil::main::platform
