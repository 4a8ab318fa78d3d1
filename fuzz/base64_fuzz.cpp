// Decodes arbitrary text as strict Base64. An accepted text must be the one
// encoding of its bytes: encoding them again gives the text back. And the
// encoding of any bytes must be accepted and give those bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "manifest/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using korvendil::manifest::decode_base64;
    using korvendil::manifest::encode_base64;
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    if (const auto bytes = decode_base64(input)) {
        if (encode_base64(*bytes) != input) std::abort();
    }
    if (!input.empty()) {
        const auto back = decode_base64(encode_base64(input));
        if (!back || *back != input) std::abort();
    }
    return 0;
}
