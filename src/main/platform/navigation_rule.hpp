// Which documents the view may load: in the main frame only the page document
// and its own route changes; in an embedded frame nothing at all.
#pragma once

#include <string>
#include <string_view>

namespace korvendil::main::platform {

// True when `address`, its fragment aside, is the page document `page_address`
// (also taken without its fragment), whatever fragment follows: the page itself
// and its route changes. Every other address is refused, the page's own origin
// included ("korvendil://localhost/", another path, a query), and so are the
// empty documents "about:blank" and "about:srcdoc": each would leave the window
// white with no way back. The rule cannot tell frames apart (the view asks it
// the same way for both), so it holds for embedded frames as well.
bool is_page_navigation_allowed(std::string_view address, std::string_view page_address);

// For the answer that would become a frame's document: in the main frame only
// the page document (as above); in an embedded frame never, the page's own
// documents above all, since WebKitGTK does not enforce "frame-ancestors" for
// a scheme of our own and the page embeds no frame.
bool is_frame_document_allowed(std::string_view address, std::string_view page_address, bool main_frame);

// The address cut before its path, query and fragment ("https://example.org"),
// for log lines: query strings may hold keys and are never logged.
std::string address_origin_for_log(std::string_view address);

}  // namespace korvendil::main::platform
