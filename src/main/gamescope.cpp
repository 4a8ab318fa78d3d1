/*
 * Detects the gamescope compositor from environment variables and, when it is found, sets one
 * WebKitGTK variable. Reads and writes go through a pair of callables, so the same decisions work
 * on the process environment or on a substitute.
 */
#include "main/gamescope.hpp"

#include <cstdlib>

#include "text/utf8.hpp"

namespace korvendil::main {

namespace {

std::optional<std::string> utf8_value(const EnvironmentAccess& env, const char* name) {
    auto value = env.get(name);
    if (!value || !text::is_valid_utf8(*value)) return std::nullopt;
    return value;
}

bool equals_ascii_case_blind(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds A to Z only, whatever the locale: 'G' is 71, and 71 - 65 + 97 gives 103, which is
        // 'g'.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

EnvironmentAccess process_environment() {
    return EnvironmentAccess{
        [](const char* name) -> std::optional<std::string> {
            const char* value = std::getenv(name);
            if (value == nullptr) return std::nullopt;
            // Copied at once, since a later setenv may invalidate the pointer getenv returned.
            return std::string(value);
        },
        [](const char* name, const char* value) { return ::setenv(name, value, 1) == 0; },
    };
}

bool is_gamescope_desktop(const EnvironmentAccess& env) {
    if (auto display = utf8_value(env, "GAMESCOPE_WAYLAND_DISPLAY"); display && !display->empty()) return true;
    auto desktop = utf8_value(env, "XDG_CURRENT_DESKTOP");
    return desktop && equals_ascii_case_blind(*desktop, "gamescope");
}

Result<void> apply_gamescope_fix(const EnvironmentAccess& env) {
    if (!is_gamescope_desktop(env)) return {};
    // Asks `env.get` directly, not `utf8_value`, so that even a value that is not valid UTF-8
    // counts as present and is kept.
    if (env.get("WEBKIT_DISABLE_DMABUF_RENDERER")) return {};
    if (!env.set("WEBKIT_DISABLE_DMABUF_RENDERER", "1"))
        return fail(ErrorKind::unknown, "WEBKIT_DISABLE_DMABUF_RENDERER ne peut pas être défini");
    return {};
}

}  // namespace korvendil::main
