// What the page may write to the launcher's log, through the bridge's shell
// operation "plugin:log|report": a content-policy violation it was told of
// ({kind: "policy-violation", directive, origin}), or its first screen drawn
// with the catalogue's pictures loaded ({kind: "first-screen"}).
//
// The page is not trusted with texts: a violation is logged with a known
// directive name and the blocked address's origin only, both worked out here
// again whatever the page sent; nothing else of the report is written.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "json/json.hpp"

namespace korvendil::main::platform {

inline constexpr std::string_view kPageLogOperation = "plugin:log|report";

struct PolicyViolation {
    std::string directive;  // as logged (`logged_directive`)
    std::string origin;     // as logged (`logged_blocked_origin`)
};
struct FirstScreen {};
using PageLogReport = std::variant<PolicyViolation, FirstScreen>;

// The report in the operation's arguments; none for an unknown kind or a
// violation whose directive or origin is not a text.
std::optional<PageLogReport> read_page_log_report(const json::JsonValue& args);

// The directive's name when it is one of the content-policy directives
// ("img-src", "script-src-elem", ...), else "autre".
std::string logged_directive(std::string_view directive);

// The blocked address as logged: one of the words a browser reports in place
// of an address ("inline", "eval", "wasm-eval", "data", "blob"); else the
// address cut to its origin (scheme, "://", host and port, without user part,
// path, query or fragment), or to its scheme and ":" when it has no authority;
// "aucune" for an empty text; "illisible" when the rest holds characters that
// no origin has, or is longer than 200 bytes.
std::string logged_blocked_origin(std::string_view blocked);

// Which reports reach the log (main thread only): every violation up to
// `kLoggedViolations`, then one line saying the later ones are not logged;
// the first screen once per process.
class PageLog {
public:
    static constexpr std::size_t kLoggedViolations = 50;
    void write(const PageLogReport& report);

private:
    std::size_t violations_ = 0;
    bool first_screen_ = false;
};

}  // namespace korvendil::main::platform
