/*
 * Answers, for one text at a time, whether it fits a fixed format, and keeps no state between
 * calls. The format checks compare ASCII bytes, with length or emptiness tested before a byte is
 * indexed. The device name check works on decoded, upper-cased scalar values instead, and the
 * identifier check ends by calling it. check_game_id turns that answer into a Result, while
 * find_platform searches a constant table.
 */
#include "ids/validators.hpp"

#include <algorithm>

#include "text/utf8.hpp"
#include "text/unicode.hpp"

namespace korvendil::ids {
namespace {

// Plain comparisons do not depend on the locale, and a byte of 0x80 or above gives false whether
// char is signed or not.
bool is_lower_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_lower_alnum(c) || (c >= 'A' && c <= 'Z'); }

// One decimal part of a version core: digits only, no leading zero but "0" itself.
bool is_version_number(std::string_view part) {
    // all_of is true for an empty range, so the emptiness test is what refuses the middle part of
    // "1..2" and keeps part[0] in bounds.
    if (part.empty() || !std::ranges::all_of(part, is_digit)) return false;
    return part.size() == 1 || part[0] != '0';
}

// The caller must already know that both bytes exist and are digits; "07" gives 7.
unsigned two_digits(std::string_view text, std::size_t at) {
    return static_cast<unsigned>(text[at] - '0') * 10 + static_cast<unsigned>(text[at + 1] - '0');
}

// Upper-cases `stem` into `out`; false when it cannot be a reserved name
// because it is longer than the longest one or not valid UTF-8.
bool upper_stem(std::string_view stem, char32_t (&out)[8], std::size_t& length) {
    length = 0;
    for (std::size_t pos = 0; pos < stem.size();) {
        const auto c = text::decode_utf8_at(stem, pos);
        // The longest reserved name, CONOUT$, has seven characters, so a stem needing a ninth slot
        // cannot match and is refused before the array overflows. A failed decode leaves pos where
        // it was, so the loop has to end here.
        if (!c || length == std::size(out)) return false;
        out[length++] = text::to_upper(*c);
    }
    return true;
}

}  // namespace

bool is_windows_reserved_name(std::string_view segment) {
    // Without a dot, find gives npos and the whole segment is the stem. "con .txt" gives "con ",
    // which the next line cuts to "con", a reserved name.
    std::string_view stem = segment.substr(0, segment.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    char32_t upper[8];
    std::size_t length = 0;
    if (!upper_stem(stem, upper, length)) return false;
    const std::u32string_view name(upper, length);
    for (const std::u32string_view reserved : {U"CON", U"PRN", U"AUX", U"NUL", U"CONIN$", U"CONOUT$"}) {
        if (name == reserved) return true;
    }
    // The length counts scalar values, not bytes: "COM¹" takes five bytes in UTF-8 but four places
    // here.
    if (name.size() != 4) return false;
    const std::u32string_view prefix = name.substr(0, 3);
    const char32_t last = name[3];
    const bool numbered = (last >= U'0' && last <= U'9') || last == U'\u00B9' || last == U'\u00B2' ||
                          last == U'\u00B3';
    return numbered && (prefix == U"COM" || prefix == U"LPT");
}

bool is_valid_id(std::string_view text) {
    if (text.empty() || text.size() > 48) return false;
    if (!is_lower_alnum(text.front()) || !is_lower_alnum(text.back())) return false;
    if (!std::ranges::all_of(text, [](char c) { return is_lower_alnum(c) || c == '-'; })) return false;
    // The bytes accepted above include no dot or space, so the whole id is the stem: "con" and
    // "com1" are refused, "con-1" passes.
    return !is_windows_reserved_name(text);
}

Result<void> check_game_id(std::string_view game_id) {
    if (!is_valid_id(game_id)) return fail(ErrorKind::invalid_path, "identifiant de jeu invalide");
    return {};
}

bool is_valid_version(std::string_view text) {
    // Only the first dash splits the text, so "1.2.3-rc-1" has the suffix "rc-1".
    const std::size_t dash = text.find('-');
    const std::string_view core = text.substr(0, dash);
    std::size_t parts = 0;
    for (std::size_t begin = 0;;) {
        const std::size_t dot = core.find('.', begin);
        if (++parts > 3 || !is_version_number(core.substr(begin, dot - begin))) return false;
        if (dot == std::string_view::npos) break;
        begin = dot + 1;
    }
    if (parts != 3) return false;
    if (dash == std::string_view::npos) return true;
    const std::string_view suffix = text.substr(dash + 1);
    return !suffix.empty() && suffix.size() <= 32 &&
           std::ranges::all_of(suffix, [](char c) { return is_alnum(c) || c == '.' || c == '-'; });
}

bool is_known_platform(std::string_view text) { return find_platform(text) != nullptr; }

const PlatformEntry* find_platform(std::string_view id) {
    const auto found = std::ranges::find(KNOWN_PLATFORMS, id, &PlatformEntry::id);
    // The pointer leads into the constant table, so it stays valid and is not the caller's to
    // free.
    return found == KNOWN_PLATFORMS.end() ? nullptr : &*found;
}

bool is_valid_archive_filename(std::string_view text) {
    constexpr std::string_view extension = ".zip";
    if (text.size() < 5 || text.size() > 125 || !text.ends_with(extension)) return false;
    if (!is_lower_alnum(text.front())) return false;
    // The minimum of five bytes leaves at least one before the extension; for "a.zip" the body is
    // empty and passes.
    const std::string_view body = text.substr(1, text.size() - 1 - extension.size());
    return std::ranges::all_of(body, [](char c) { return is_lower_alnum(c) || c == '.' || c == '-'; });
}

bool is_valid_utc_timestamp(std::string_view text) {
    if (text.size() != 20) return false;
    for (std::size_t i = 0; i < 20; ++i) {
        char expected = 0;
        switch (i) {
            case 4: case 7: expected = '-'; break;
            case 10: expected = 'T'; break;
            case 13: case 16: expected = ':'; break;
            case 19: expected = 'Z'; break;
            default: break;
        }
        // A zero in expected means that this position must hold a digit, which two_digits relies
        // on below.
        if (expected ? text[i] != expected : !is_digit(text[i])) return false;
    }
    const unsigned year = two_digits(text, 0) * 100 + two_digits(text, 2);
    const unsigned month = two_digits(text, 5);
    const unsigned day = two_digits(text, 8);
    // This must come before the table lookup, where month 0 would wrap the unsigned index.
    if (month < 1 || month > 12 || day < 1) return false;
    static constexpr unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const unsigned month_days = month == 2 && leap ? 29 : lengths[month - 1];
    return day <= month_days && two_digits(text, 11) < 24 && two_digits(text, 14) < 60 &&
           two_digits(text, 17) < 60;
}

bool is_valid_https_url(std::string_view text) {
    constexpr std::string_view scheme = "https://";
    if (!text.starts_with(scheme) || text.size() <= scheme.size() || text.size() > 500) return false;
    const std::string_view rest = text.substr(scheme.size());
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.empty()) return false;
    const auto authority_byte = [](char c) { return is_alnum(c) || c == '.' || c == ':' || c == '-'; };
    if (!std::ranges::all_of(authority, authority_byte)) return false;  // '@' is not among them
    constexpr std::string_view refused = " \"'<>\\^`{|}";
    return std::ranges::none_of(text, [&](char c) {
        // Where char is signed, bytes from 0x80 up are negative and would count as control bytes
        // without this cast.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F || refused.find(c) != std::string_view::npos;
    });
}

}  // namespace korvendil::ids
