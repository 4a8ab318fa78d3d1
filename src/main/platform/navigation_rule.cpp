/*
 * Compares addresses as text, without parsing or normalising them: the two rules cut the fragment
 * and ask for equality, and the log helper keeps the scheme and authority.
 */
#include "main/platform/navigation_rule.hpp"

#include "main/platform/shell.hpp"

namespace korvendil::main::platform {

namespace {

std::string_view without_fragment(std::string_view address) { return address.substr(0, address.find('#')); }

}  // namespace

bool is_page_navigation_allowed(std::string_view address, std::string_view page_address) {
    std::string_view document = without_fragment(page_address);
    // Without the origin test an empty page_address would match an empty address.
    return document.starts_with(kPageOrigin) && without_fragment(address) == document;
}

bool is_frame_document_allowed(std::string_view address, std::string_view page_address, bool main_frame) {
    return main_frame && is_page_navigation_allowed(address, page_address);
}

std::string address_origin_for_log(std::string_view address) {
    std::size_t scheme_end = address.find("://");
    std::size_t start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
    std::size_t end = address.find_first_of("/?#", start);
    // A userinfo part ("user:secret@host") is dropped as well.
    std::string_view authority = address.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    std::string out(address.substr(0, start));
    out += authority;
    return out;
}

}  // namespace korvendil::main::platform
