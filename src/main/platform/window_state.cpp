/*
 * Converts a window's state to and from JSON and keeps it in a file with one member per window
 * label. Reading goes from bytes to document to label entry, and a failure at any step gives no
 * state, so callers need a single fallback. Writing reads the file again first, to carry over the
 * other labels, then replaces it whole. Both directions share the size limit of read_small_file,
 * and the writer emits only shapes the reader accepts: x and y come as a pair, and all four flags
 * are present.
 */
#include "main/platform/window_state.hpp"

#include <fstream>
#include <iterator>

#include "fsutil/atomic_write.hpp"

namespace korvendil::main::platform {

namespace {

// 1,048,576 bytes; a file of exactly that size is still read.
constexpr std::uintmax_t kMaxFileBytes = 1 << 20;

// Unsigned values are compared with `high` before the cast, so a number too large for long long is
// refused instead of turning negative. `high` must therefore not be negative itself. For x, 40
// takes the first branch and -20 the second; a text or a fraction gives none.
std::optional<int> read_int(const json::JsonValue& object, std::string_view key, long long low, long long high) {
    const json::JsonValue* v = json::get_json_field(object, key);
    if (v == nullptr) return std::nullopt;
    long long n = 0;
    if (auto u = v->as_uint()) {
        if (*u > static_cast<std::uint64_t>(high)) return std::nullopt;
        n = static_cast<long long>(*u);
    } else if (auto i = v->as_int()) {
        n = *i;
    } else {
        return std::nullopt;
    }
    if (n < low || n > high) return std::nullopt;
    return static_cast<int>(n);
}

// Only a real JSON boolean counts: 0, 1 or "true" give none, like a missing key.
std::optional<bool> read_bool(const json::JsonValue& object, std::string_view key) {
    const json::JsonValue* v = json::get_json_field(object, key);
    if (v == nullptr || v->as_bool() == nullptr) return std::nullopt;
    return *v->as_bool();
}

// Mirrors the two branches of read_int: 40 is stored as unsigned, -20 as signed.
json::JsonValue int_value(int n) {
    return n < 0 ? json::json_int(n) : json::json_uint(static_cast<std::uint64_t>(n));
}

// The error_code overloads keep a missing file or a failed size query from throwing; both simply
// give none.
std::optional<std::string> read_small_file(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    auto size = std::filesystem::file_size(file, ec);
    if (ec || size > kMaxFileBytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

}  // namespace

json::JsonValue window_state_to_json(const WindowState& state) {
    std::vector<std::pair<std::string, json::JsonValue>> members{
        {"width", int_value(state.width)},
        {"height", int_value(state.height)},
    };
    // A position with only one coordinate is left out, since window_state_from_json refuses an
    // entry that has x without y.
    if (state.x && state.y) {
        members.emplace_back("x", int_value(*state.x));
        members.emplace_back("y", int_value(*state.y));
    }
    members.emplace_back("maximized", json::json_bool(state.maximized));
    members.emplace_back("visible", json::json_bool(state.visible));
    members.emplace_back("decorated", json::json_bool(state.decorated));
    members.emplace_back("fullscreen", json::json_bool(state.fullscreen));
    return json::make_json_object(std::move(members));
}

// All or nothing: one bad field rejects the entry, so a caller never gets saved values mixed with
// defaults.
std::optional<WindowState> window_state_from_json(const json::JsonValue& document, std::string_view label) {
    const json::JsonValue* entry = json::get_json_field(document, label);
    if (entry == nullptr || entry->as_object() == nullptr) return std::nullopt;

    WindowState state;
    auto width = read_int(*entry, "width", 1, kWindowStateMaxSide);
    auto height = read_int(*entry, "height", 1, kWindowStateMaxSide);
    if (!width || !height) return std::nullopt;
    state.width = *width;
    state.height = *height;

    // Presence is checked apart from the value because read_int gives none for both a missing and
    // a wrong field. No position at all is accepted; x as the text "40" rejects the entry.
    bool has_x = json::get_json_field(*entry, "x") != nullptr;
    bool has_y = json::get_json_field(*entry, "y") != nullptr;
    if (has_x != has_y) return std::nullopt;
    if (has_x) {
        state.x = read_int(*entry, "x", -kWindowStateMaxSide, kWindowStateMaxSide);
        state.y = read_int(*entry, "y", -kWindowStateMaxSide, kWindowStateMaxSide);
        if (!state.x || !state.y) return std::nullopt;
    }

    struct Flag {
        std::string_view key;
        bool* field;
    };
    // Each key is paired with the address of its field in `state`, so one loop reads all four. A
    // missing flag is refused; it does not keep its default.
    for (Flag flag : {Flag{"maximized", &state.maximized}, Flag{"visible", &state.visible},
                      Flag{"decorated", &state.decorated}, Flag{"fullscreen", &state.fullscreen}}) {
        auto value = read_bool(*entry, flag.key);
        if (!value) return std::nullopt;
        *flag.field = *value;
    }
    return state;
}

std::optional<WindowState> read_window_state(const std::filesystem::path& file, std::string_view label) {
    auto text = read_small_file(file);
    if (!text) return std::nullopt;
    auto document = json::parse_json_bytes(*text);
    if (!document) return std::nullopt;
    return window_state_from_json(*document, label);
}

// For a file holding "main" and "tool", saving "main" keeps "tool" and puts the new "main" after
// it. If the file cannot be read as an object, the list starts empty and the new file holds this
// label alone.
Result<void> write_window_state(const std::filesystem::path& file, std::string_view label, const WindowState& state) {
    json::JsonValue::Object members;
    if (auto text = read_small_file(file)) {
        if (auto document = json::parse_json_bytes(*text); document && document->as_object()) {
            for (auto& member : *document->as_object())
                if (member.key != label) members.push_back(std::move(member));
        }
    }
    members.push_back(json::JsonMember{std::string(label), window_state_to_json(state)});

    std::string bytes;
    json::serialize_json(json::JsonValue{std::move(members)}, bytes, true, 0);
    bytes += '\n';
    auto written = fsutil::write_file_atomic(file, bytes);
    // The failure is returned, not thrown; save_window_state logs it as a warning and closing goes
    // on.
    if (!written) return fail(errors::wrap_io_error("enregistrement de l'état de la fenêtre", written.error()));
    return {};
}

}  // namespace korvendil::main::platform
