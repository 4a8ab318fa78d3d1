// Which addresses the view may navigate to: only the page's own origin, plus
// the empty documents "about:blank" and "about:srcdoc".
#pragma once

#include <string>
#include <string_view>

namespace korvendil::main::platform {

// True for "korvendil://localhost" followed by nothing, "/", "?" or "#" and
// anything after, and for "about:blank" and "about:srcdoc" exactly.
bool is_page_navigation_allowed(std::string_view address);

// The address cut before its path, query and fragment ("https://example.org"),
// for log lines: query strings may hold keys and are never logged.
std::string address_origin_for_log(std::string_view address);

}  // namespace korvendil::main::platform
