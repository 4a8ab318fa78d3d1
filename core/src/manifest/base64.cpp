/*
 * Converts between bytes and padded Base64 in groups of four characters for three bytes. Decoding
 * looks characters up in a table built at compile time from the same alphabet that encoding
 * indexes, and stops at the first group that breaks the strict form.
 */
#include "manifest/base64.hpp"

#include <array>
#include <cstdint>

namespace korvendil::manifest {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::int8_t kNotBase64 = -1;

constexpr std::array<std::int8_t, 256> make_values() {
    std::array<std::int8_t, 256> values{};
    // Filling with -1 first matters because 0 is a real value, that of 'A'.
    values.fill(kNotBase64);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
        values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    }
    return values;
}
constexpr std::array<std::int8_t, 256> kValues = make_values();

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    const std::size_t groups = text.size() / 4;
    std::string out;
    out.reserve(groups * 3);
    for (std::size_t g = 0; g < groups; ++g) {
        const std::string_view group = text.substr(g * 4, 4);
        const bool last = g + 1 == groups;
        // Padding only closes the text: "xx==" or "xxx=".
        std::size_t pads = 0;
        if (last && group[3] == '=') pads = group[2] == '=' ? 2 : 1;
        std::uint32_t bits = 0;
        for (std::size_t i = 0; i < 4 - pads; ++i) {
            // The cast keeps bytes above 127 from becoming negative indexes where char is signed.
            const std::int8_t value = kValues[static_cast<unsigned char>(group[i])];
            if (value == kNotBase64) return std::nullopt;  // also a '=' out of place
            bits = (bits << 6) | static_cast<std::uint32_t>(value);
        }
        if (pads == 2) {
            // Two characters carry 12 bits but only 8 are data, so the low 4 must be zero. "QQ=="
            // gives 16 and 16, bits 1040, and 1040 >> 4 is 65, 'A'; "QR==" gives 1041 and is
            // refused, as it would spell the same byte.
            if ((bits & 0xF) != 0) return std::nullopt;
            out.push_back(static_cast<char>(bits >> 4));
        } else if (pads == 1) {
            // Three characters carry 18 bits for two bytes, leaving 2 that must be zero: "QUI=" is
            // "AB", while "QUJ=" is refused.
            if ((bits & 0x3) != 0) return std::nullopt;
            out.push_back(static_cast<char>(bits >> 10));
            out.push_back(static_cast<char>((bits >> 2) & 0xFF));
        } else {
            out.push_back(static_cast<char>(bits >> 16));
            out.push_back(static_cast<char>((bits >> 8) & 0xFF));
            out.push_back(static_cast<char>(bits & 0xFF));
        }
    }
    return out;
}

std::string encode_base64(std::string_view bytes) {
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t bits = (static_cast<unsigned char>(bytes[i]) << 16) |
                                   (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                                   static_cast<unsigned char>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kAlphabet[(bits >> shift) & 0x3F]);
    }
    // Zero, one or two bytes remain. The missing ones count as zero bits, which is what makes the
    // decoder's leftover-bit checks pass.
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const std::uint32_t bits = static_cast<unsigned char>(bytes[i]) << 16;
        out.push_back(kAlphabet[(bits >> 18) & 0x3F]);
        out.push_back(kAlphabet[(bits >> 12) & 0x3F]);
        out.append("==");
    } else if (rest == 2) {
        const std::uint32_t bits =
            (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out.push_back(kAlphabet[(bits >> 18) & 0x3F]);
        out.push_back(kAlphabet[(bits >> 12) & 0x3F]);
        out.push_back(kAlphabet[(bits >> 6) & 0x3F]);
        out.push_back('=');
    }
    return out;
}

}  // namespace korvendil::manifest
