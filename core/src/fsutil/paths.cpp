/*
 * Answers path questions from the text alone, by cutting it at slashes. segments_of yields
 * offsets, which lets append_to_file_name and parent_folder cut the original text at a component's
 * edge and keep what comes before as written. raw_components builds on it for is_same_path and
 * is_path_inside, which compare bytes, and for split_path_components, which converts each piece to
 * UTF-8. Its views point into the path's own text, so the path must outlive them.
 */
#include "fsutil/paths.hpp"

#include "text/utf8.hpp"

#include <cstddef>
#include <cstdint>

namespace korvendil::fsutil {

namespace {

// One slash-separated piece of a path's text.
struct Segment {
    // Half-open byte offsets into the path's text: end is one past the last byte.
    std::size_t begin;
    std::size_t end;
};

bool is_absolute_text(std::string_view s) { return !s.empty() && s.front() == '/'; }

// The named segments, with the "." that do not begin a relative path left out,
// so the last one is the path's last component (or "." / ".." when it has none).
std::vector<Segment> segments_of(std::string_view s) {
    // For "/a//./b/" this gives {1,2} for "a" and {6,7} for "b"; the "." at offset 4 is skipped.
    std::vector<Segment> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == '/') ++i;
        std::size_t begin = i;
        while (i < s.size() && s[i] != '/') ++i;
        // Only slashes were left, so a trailing "/" adds no empty segment.
        if (i == begin) break;
        std::string_view text = s.substr(begin, i - begin);
        bool leading = begin == 0;  // only a relative path has a segment at offset 0
        if (text == "." && !leading) continue;
        out.push_back({begin, i});
    }
    return out;
}

std::string_view text_of(std::string_view s, Segment seg) { return s.substr(seg.begin, seg.end - seg.begin); }

std::string lossy_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    text::append_lossy_utf8(out, bytes);
    return out;
}

}  // namespace

namespace {

// The components as the bytes they are. Comparisons use these: two different
// names that are not UTF-8 would look equal once both became U+FFFD.
std::optional<std::vector<std::string_view>> raw_components(std::string_view s) {
    std::vector<std::string_view> out;
    // The root counts as a component, which keeps "/a" different from "a" and makes the list for
    // "/" non-empty.
    if (is_absolute_text(s)) out.emplace_back("/");
    for (Segment seg : segments_of(s)) {
        std::string_view text = text_of(s, seg);
        // Text alone cannot resolve "..", since the folder before it may be a link, so the whole
        // path is refused.
        if (text == ".." || text == ".") return std::nullopt;  // a "." here begins a relative path
        out.push_back(text);
    }
    return out;
}

}  // namespace

std::optional<std::vector<std::string>> split_path_components(const std::filesystem::path& path) {
    auto raw = raw_components(path.native());
    if (!raw) return std::nullopt;
    std::vector<std::string> out;
    out.reserve(raw->size());
    for (auto text : *raw) out.push_back(lossy_text(text));
    return out;
}

std::filesystem::path strip_verbatim_prefix(const std::filesystem::path& path) { return path; }

bool is_same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    auto la = raw_components(a.native());
    auto lb = raw_components(b.native());
    // A refused or empty path equals nothing, not even itself: "a/../b" compared with "a/../b" is
    // false.
    return la && lb && !la->empty() && *la == *lb;
}

bool is_path_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    auto lp = raw_components(path.native());
    auto lf = raw_components(folder.native());
    if (!lp || !lf || lf->empty() || lf->size() >= lp->size()) return false;
    // Comparing whole components keeps "/a/bc" out of "/a/b", which a plain text prefix test would
    // let in.
    for (std::size_t i = 0; i < lf->size(); ++i) {
        if ((*lf)[i] != (*lp)[i]) return false;
    }
    return true;
}

std::optional<std::string> last_component(const std::filesystem::path& path) {
    std::string_view s = path.native();
    auto segs = segments_of(s);
    if (segs.empty()) return std::nullopt;
    std::string_view text = text_of(s, segs.back());
    if (text == "." || text == "..") return std::nullopt;
    return std::string(text);
}

std::filesystem::path append_to_file_name(const std::filesystem::path& path, std::string_view suffix) {
    const std::string& s = path.native();
    auto segs = segments_of(s);
    if (!segs.empty() && last_component(path)) {
        // Cutting at the segment's end drops trailing slashes and dots: "a/b/." with ".bak" gives
        // "a/b.bak".
        std::string out = s.substr(0, segs.back().end);
        out.append(suffix);
        return std::filesystem::path(std::move(out));
    }
    std::string out = s;
    // The slash keeps the suffix apart from the dots: ".." with ".bak" gives "../.bak", while ""
    // gives just ".bak".
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(suffix);
    return std::filesystem::path(std::move(out));
}

std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path) {
    const std::string& s = path.native();
    auto segs = segments_of(s);
    if (segs.empty()) return std::nullopt;  // "" or the root alone
    std::size_t end = segs.back().begin;
    while (end > 0 && s[end - 1] == '/') --end;
    // For "/a" the end falls from 1 to 0 as the root's own slash is stripped; the empty path would
    // mean a relative parent.
    if (end == 0 && is_absolute_text(s)) return std::filesystem::path("/");
    return std::filesystem::path(s.substr(0, end));
}

std::string lossy_path_text(const std::filesystem::path& path) { return lossy_text(path.native()); }

bool has_nul_byte(const std::filesystem::path& path) { return path.native().find('\0') != std::string::npos; }

std::optional<std::filesystem::path> path_from_json_text(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    return std::filesystem::path(std::string(text));
}

std::filesystem::path without_final_self_reference(const std::filesystem::path& path) {
    const std::string& s = path.native();
    std::size_t end = s.size();
    // Removing a dot exposes the slash before it, hence the outer loop: "a/./" shrinks from length
    // 4 to 3, 2 and then 1, leaving "a". A name such as "b." stays, because its dot does not
    // follow a slash.
    for (;;) {
        while (end > 1 && s[end - 1] == '/') --end;
        if (end < 2 || s[end - 1] != '.' || s[end - 2] != '/') break;
        --end;
    }
    if (end == s.size()) return path;
    return std::filesystem::path(s.substr(0, end));
}

}  // namespace korvendil::fsutil
