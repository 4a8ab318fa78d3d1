// A manifest that passes every rule, as release tooling writes it.
#pragma once

#include <string>
#include <string_view>

namespace korvendil::manifest::testing {

inline constexpr std::string_view kGoodManifest =
    R"({"schema":1,"release_id":"01HQ3K5V8W9X2Y4Z6A7B8C9D0E","game_id":"lanterne","platform":"linux-x64",)"
    R"("version":"1.4.2","revision":7,"executable":"bin/lanterne.x86_64","unpacked_size":104857600,)"
    R"("file_count":42,"created_at":"2026-11-03T14:05:09Z","key_id":"korvendil-2026",)"
    R"("archive":{"filename":"lanterne-1.4.2-linux-x64.zip","size":52428800,)"
    R"("sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"},)"
    R"("min_launcher_version":"0.1.0"})";

// The good manifest with the first occurrence of `from` replaced by `to`.
inline std::string manifest_with(std::string_view from, std::string_view to) {
    std::string text(kGoodManifest);
    const auto at = text.find(from);
    if (at == std::string::npos) return "fixture error: " + std::string(from) + " not found";
    text.replace(at, from.size(), to);
    return text;
}

}  // namespace korvendil::manifest::testing
