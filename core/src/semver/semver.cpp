/*
 * Parses version texts into their parts and orders them by precedence. Parsing peels the text from
 * the right, build metadata first and then the pre-release, and what is left has to be three
 * numbers. Numbers stay digit strings throughout, so no size can overflow; comparison relies on
 * the parser having refused leading zeros. A SemVer filled by other means has to keep that rule,
 * or its order will be wrong.
 */
#include "semver/semver.hpp"

#include <algorithm>

namespace korvendil::semver {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }

// A numeric part: digits, no leading zero unless it is "0".
bool valid_number(std::string_view s) { return all_digits(s) && (s.size() == 1 || s[0] != '0'); }

// The pieces are views into the caller's text and must not outlive it. Empty pieces are kept:
// "1..2" gives "1", "" and "2", and an empty text gives one empty piece, which lets the validators
// refuse them.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto dot = s.find('.');
        parts.push_back(s.substr(0, dot));
        if (dot == std::string_view::npos) return parts;
        s.remove_prefix(dot + 1);
    }
}

bool valid_identifiers(std::string_view s, bool numeric_without_zero) {
    for (auto id : split_dots(s)) {
        if (id.empty() || !std::all_of(id.begin(), id.end(), is_ident_char)) return false;
        // Applies to pure digit identifiers: "01" is refused in a pre-release but allowed in build
        // metadata, while "0a" contains a letter and passes in both.
        if (numeric_without_zero && all_digits(id) && !valid_number(id)) return false;
    }
    return true;
}

// Digit strings without leading zeros order by length, then bytes.
std::strong_ordering compare_numbers(std::string_view a, std::string_view b) {
    // "9" is below "10" because it is shorter, although its first byte is larger.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer v;
    // The '+' has to be cut off before the '-' is searched, because build metadata may itself
    // contain dashes: in "1.0.0+a-b" there is no pre-release.
    auto plus = text.find('+');
    if (plus != std::string_view::npos) {
        auto build = text.substr(plus + 1);
        if (!valid_identifiers(build, /*numeric_without_zero=*/false)) return std::nullopt;
        v.build = build;
        text = text.substr(0, plus);
    }
    // The first dash is the separator; later ones belong to the identifiers, so "1.0.0-rc-1" has
    // the single identifier "rc-1".
    auto dash = text.find('-');
    if (dash != std::string_view::npos) {
        auto pre = text.substr(dash + 1);
        if (!valid_identifiers(pre, /*numeric_without_zero=*/true)) return std::nullopt;
        for (auto id : split_dots(pre)) v.prerelease.emplace_back(id);
        text = text.substr(0, dash);
    }
    auto core = split_dots(text);
    if (core.size() != 3) return std::nullopt;
    for (auto part : core)
        if (!valid_number(part)) return std::nullopt;
    v.major = core[0];
    v.minor = core[1];
    v.patch = core[2];
    return v;
}

std::strong_ordering compare_semver(const SemVer& a, const SemVer& b) {
    if (auto c = compare_numbers(a.major, b.major); c != 0) return c;
    if (auto c = compare_numbers(a.minor, b.minor); c != 0) return c;
    if (auto c = compare_numbers(a.patch, b.patch); c != 0) return c;
    // False orders below true, so the side without a pre-release is the greater one: 1.0.0 is
    // above 1.0.0-rc. When both are releases, the result is equal.
    if (a.prerelease.empty() || b.prerelease.empty())
        return a.prerelease.empty() <=> b.prerelease.empty();
    std::size_t n = std::min(a.prerelease.size(), b.prerelease.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto& x = a.prerelease[i];
        const auto& y = b.prerelease[i];
        bool xn = all_digits(x), yn = all_digits(y);
        // With one numeric side, the numeric one is lower: "alpha.1" is below "alpha.beta". Two
        // alphanumeric identifiers compare by bytes, so upper case sorts before lower case.
        std::strong_ordering c = xn && yn ? compare_numbers(x, y)
                                 : xn != yn ? (xn ? std::strong_ordering::less : std::strong_ordering::greater)
                                            : x.compare(y) <=> 0;
        if (c != 0) return c;
    }
    return a.prerelease.size() <=> b.prerelease.size();
}

bool semver_less(std::string_view older, std::string_view newer) {
    auto a = parse_semver(older);
    auto b = parse_semver(newer);
    // An invalid text gives false in either position, so false does not mean that the first
    // version is the same or newer.
    return a && b && compare_semver(*a, *b) < 0;
}

}  // namespace korvendil::semver
