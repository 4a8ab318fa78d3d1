/*
 * Judges a name in stages, from the whole path down to single characters, and stops at the first
 * rule broken. Separators are unified first, so the later steps look for '/' alone. Limits on the
 * whole path come next, then each segment is checked by itself, and the NFC test runs last, on
 * text already known to decode. The order of the tests therefore decides which reason is given for
 * a name that breaks several rules.
 */
#include "archive/names/entry_name.hpp"

#include <optional>

#include "text/utf8.hpp"
#include "text/unicode.hpp"
#include "ids/validators.hpp"

namespace korvendil::archive::names {
namespace {

// The reasons are views of string literals, so they stay valid after the checked name is gone.
constexpr std::string_view kEmpty = "nom vide";
constexpr std::string_view kTooLong = "nom de plus de 200 caractères";
constexpr std::string_view kAbsolute = "chemin absolu";
constexpr std::string_view kDriveLetter = "lettre de lecteur";
constexpr std::string_view kTooManySegments = "plus de 16 segments";
constexpr std::string_view kDotSegment = "segment « . » ou « .. »";
constexpr std::string_view kEmptySegment = "segment vide";
constexpr std::string_view kSegmentTooLong = "segment de plus de 100 caractères";
constexpr std::string_view kForbidden = "caractère interdit";
constexpr std::string_view kSpaceOrDot =
    "segment commençant par une espace ou finissant par une espace ou un point";
constexpr std::string_view kReserved = "nom réservé de Windows";
constexpr std::string_view kNotNfc = "nom qui n'est pas en forme NFC";

bool is_forbidden(char32_t c) {
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;  // controls
    switch (c) {
        case U'"': case U'*': case U':': case U'<': case U'>': case U'?': case U'|':
            return true;
        default:
            break;
    }
    // Direction marks, embeddings, overrides and isolates could make a name
    // read differently from what it is.
    return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Length in UTF-16 code units, the measure of the most limited file systems;
// none for text that is not valid UTF-8.
std::optional<std::size_t> utf16_units(std::string_view text) {
    std::size_t units = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {  // the common case, without decoding
            ++units, ++pos;
            continue;
        }
        const auto c = text::decode_utf8_at(text, pos);
        if (!c) return std::nullopt;
        // A character above U+FFFF takes a surrogate pair: U+1F600 is four bytes in UTF-8 but
        // counts as 2 units.
        units += *c > 0xFFFF ? 2u : 1u;
    }
    return units;
}

std::optional<std::string_view> check_segment(std::string_view segment) {
    // Tested before the final-dot rule below, which would otherwise claim both names with a less
    // exact reason.
    if (segment == "." || segment == "..") return kDotSegment;
    // Must come before front() and back() below, which are undefined on an empty view.
    if (segment.empty()) return kEmptySegment;
    const auto units = utf16_units(segment);
    if (!units) return kForbidden;  // bytes that are no character at all
    if (*units > kMaxSegmentUnits) return kSegmentTooLong;
    for (std::size_t pos = 0; pos < segment.size();) {
        const unsigned char byte = static_cast<unsigned char>(segment[pos]);
        // The dereference relies on utf16_units having decoded this whole segment without failure.
        const char32_t c = byte < 0x80 ? (++pos, byte) : *text::decode_utf8_at(segment, pos);
        if (is_forbidden(c)) return kForbidden;
    }
    if (segment.front() == ' ' || segment.back() == ' ' || segment.back() == '.') return kSpaceOrDot;
    if (ids::is_windows_reserved_name(segment)) return kReserved;
    return std::nullopt;
}

bool is_ascii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::expected<EntryName, std::string_view> check_entry_name(std::string_view name) {
    EntryName result{std::string(name), false};
    std::string& path = result.path;
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    if (path.empty()) return std::unexpected(kEmpty);
    // Only one '/' is removed: "a/" gives the folder "a", while "a//" leaves "a/" and fails on its
    // empty last segment.
    if (path.back() == '/') {
        result.is_folder = true;
        path.pop_back();
        if (path.empty()) return std::unexpected(kEmpty);
    }
    const auto units = utf16_units(path);
    if (!units) return std::unexpected(kForbidden);
    if (*units > kMaxNameUnits) return std::unexpected(kTooLong);
    if (path.front() == '/') return std::unexpected(kAbsolute);
    // ':' is forbidden in every segment anyway; this test gives "C:/x" the more precise reason.
    if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') return std::unexpected(kDriveLetter);

    const std::string_view whole = path;
    std::size_t segments = 0;
    for (std::size_t begin = 0;;) {
        const std::size_t slash = whole.find('/', begin);
        // Tested before counting, so 16 segments pass and the start of a 17th fails.
        if (segments == kMaxSegments) return std::unexpected(kTooManySegments);
        ++segments;
        // For the last segment slash is npos, and the oversized count makes substr stop at the end
        // of the path.
        if (const auto reason = check_segment(whole.substr(begin, slash - begin))) {
            return std::unexpected(*reason);
        }
        if (slash == std::string_view::npos) break;
        begin = slash + 1;
    }
    // ASCII text is always in NFC; only the rest needs the Unicode tables.
    if (!is_ascii(whole) && !text::is_nfc(whole)) return std::unexpected(kNotNfc);
    return result;
}

bool is_shared_library_name(std::string_view file_name) {
    // The final dot matters: "libx.so.1" matches, "libx.so" does not.
    return file_name.find(".so.") != std::string_view::npos;
}

}  // namespace korvendil::archive::names
