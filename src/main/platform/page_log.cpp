/*
 * Turns the page's JSON into a typed report and decides whether it becomes a log line. Reading
 * already replaces both texts of a violation with their loggable form, so PageLog::write prints
 * them as they come. The two counters in PageLog hold for the whole process, not for one document,
 * so a reload does not start them afresh.
 */
#include "main/platform/page_log.hpp"

#include <algorithm>
#include <array>

#include "log/log.hpp"
#include "main/platform/navigation_rule.hpp"

namespace korvendil::main::platform {

namespace {

// The directives of a content security policy (fetch, document, navigation,
// reporting and the other directives).
constexpr std::array<std::string_view, 29> kDirectives = {
    "default-src", "script-src", "script-src-elem", "script-src-attr", "style-src", "style-src-elem",
    "style-src-attr", "img-src", "font-src", "connect-src", "media-src", "object-src", "frame-src",
    "child-src", "worker-src", "manifest-src", "prefetch-src", "fenced-frame-src", "base-uri",
    "sandbox", "form-action", "frame-ancestors", "navigate-to", "report-uri", "report-to",
    "trusted-types", "require-trusted-types-for", "upgrade-insecure-requests", "webrtc",
};

// Matched before any search for a scheme, since these words have no colon and would otherwise come
// out as "illisible".
constexpr std::array<std::string_view, 5> kAddressWords = {"inline", "eval", "wasm-eval", "data", "blob"};

constexpr std::size_t kLongestOrigin = 200;

bool is_scheme(std::string_view text) {
    if (text.empty() || !(text.front() >= 'a' && text.front() <= 'z')) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    });
}

// Host and port: letters, digits, '.', '-', and the brackets and colons of an
// IPv6 address or a port.
bool is_authority(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == ':' || c == '[' || c == ']';
    });
}

}  // namespace

std::optional<PageLogReport> read_page_log_report(const json::JsonValue& args) {
    auto kind = json::get_json_str(args, "kind");
    if (kind == "first-screen") return FirstScreen{};
    // A missing kind also ends here, as an empty optional differs from every text.
    if (kind != "policy-violation") return std::nullopt;
    auto directive = json::get_json_str(args, "directive");
    auto origin = json::get_json_str(args, "origin");
    if (!directive || !origin) return std::nullopt;
    return PolicyViolation{logged_directive(*directive), logged_blocked_origin(*origin)};
}

std::string logged_directive(std::string_view directive) {
    bool known = std::find(kDirectives.begin(), kDirectives.end(), directive) != kDirectives.end();
    return known ? std::string(directive) : "autre";
}

std::string logged_blocked_origin(std::string_view blocked) {
    if (blocked.empty()) return "aucune";
    if (std::find(kAddressWords.begin(), kAddressWords.end(), blocked) != kAddressWords.end()) return std::string(blocked);
    std::size_t separator = blocked.find("://");
    // No authority: "blob:abc" gives "blob:", while a bare word with no colon is unreadable.
    if (separator == std::string_view::npos) {
        std::size_t colon = blocked.find(':');
        if (colon == std::string_view::npos || !is_scheme(blocked.substr(0, colon))) return "illisible";
        return std::string(blocked.substr(0, colon + 1));
    }
    if (!is_scheme(blocked.substr(0, separator))) return "illisible";
    std::string origin = address_origin_for_log(blocked);
    std::string_view authority = std::string_view(origin).substr(separator + 3);
    if (origin.size() > kLongestOrigin || !is_authority(authority)) return "illisible";
    return origin;
}

void PageLog::write(const PageLogReport& report) {
    if (const auto* violation = std::get_if<PolicyViolation>(&report)) {
        // The counter stops at kLoggedViolations + 1: reports 1 to 50 are logged, the 51st finds
        // it at 50, writes the closing line and leaves it at 51, and later ones return here.
        if (violations_ > kLoggedViolations) return;
        if (violations_++ == kLoggedViolations) {
            log::warning("korvendil", "politique de contenu : refus suivants non consignés");
            return;
        }
        log::warning("korvendil", "politique de contenu : {} a bloqué {}", violation->directive, violation->origin);
        return;
    }
    if (first_screen_) return;
    first_screen_ = true;
    log::info("korvendil", "premier écran de la page affiché");
}

}  // namespace korvendil::main::platform
