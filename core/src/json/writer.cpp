// The writer: compact or indented text, appended to one growing buffer.
#include <charconv>
#include <cstdint>
#include <vector>

#include "json/json.hpp"
#include "json/number_text.hpp"
#include "json/scan.hpp"

namespace korvendil::json {
namespace {

// Turns a value tree into JSON text by recursion, appending to the caller's string without
// clearing it. write_value picks the text by alternative and hands containers to write_array and
// write_object, which call it back one level deeper. The key-order path walks containers itself,
// in compact form only, and uses write_value for the rest. Both paths send strings and keys
// through serialize_json_string.
template <typename Int>
void append_integer(std::string& out, Int n) {
    // The longest 64-bit results, 18446744073709551615 and -9223372036854775808, take 20
    // characters, so the conversion cannot run out of room and r.ec needs no test.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, r.ptr);
}

void append_hex_escape(std::string& out, unsigned code) {
    static constexpr char kHex[] = "0123456789abcdef";
    const char text[6] = {'\\', 'u', kHex[(code >> 12) & 0xf], kHex[(code >> 8) & 0xf], kHex[(code >> 4) & 0xf],
                          kHex[code & 0xf]};
    out.append(text, 6);
}

void write_value(const JsonValue& value, std::string& out, bool pretty, std::size_t level);

void write_array(const JsonValue::Array& items, std::string& out, bool pretty, std::size_t level) {
    // An empty array stays "[]" in indented mode too, with no line break inside.
    if (items.empty()) {
        out.append("[]");
        return;
    }
    out.push_back('[');
    bool first = true;
    for (const JsonValue& item : items) {
        if (!first) out.push_back(',');
        first = false;
        // Items sit one level deeper than the closing bracket: [1,2] at level 0 becomes "[", "
        // 1,", "  2" and "]" on four lines. The opening bracket gets no indent of its own, since
        // it may follow a key on the same line.
        push_json_indent(out, pretty, level + 1);
        write_value(item, out, pretty, level + 1);
    }
    push_json_indent(out, pretty, level);
    out.push_back(']');
}

void write_object(const JsonValue::Object& members, std::string& out, bool pretty, std::size_t level) {
    if (members.empty()) {
        out.append("{}");
        return;
    }
    out.push_back('{');
    bool first = true;
    for (const JsonMember& member : members) {
        if (!first) out.push_back(',');
        first = false;
        push_json_indent(out, pretty, level + 1);
        serialize_json_string(out, member.key);
        out.push_back(':');
        if (pretty) out.push_back(' ');
        write_value(member.value, out, pretty, level + 1);
    }
    push_json_indent(out, pretty, level);
    out.push_back('}');
}

void write_value(const JsonValue& value, std::string& out, bool pretty, std::size_t level) {
    switch (value.data.index()) {
        case 0: out.append("null"); return;
        case 1: out.append(*value.as_bool() ? "true" : "false"); return;
        case 2: append_integer(out, *value.as_uint()); return;
        case 3: append_integer(out, *value.as_int()); return;
        case 4: append_json_float(out, *value.as_float()); return;
        case 5: serialize_json_string(out, *value.as_string()); return;
        case 6: write_array(*value.as_array(), out, pretty, level); return;
        case 7: write_object(*value.as_object(), out, pretty, level); return;
        // Verbatim text is neither escaped nor indented again, so the output is valid JSON only if
        // this text already is.
        case 8: out.append(value.as_verbatim()->text); return;
        default: out.append("null"); return;  // valueless after a failed assignment
    }
}

void write_in_key_order(const JsonValue& value, std::string& out);

// The members' positions in key order (byte order; equal keys keep theirs).
// Objects are small: an insertion sort of their positions, without moving a member.
template <typename Index>
void order_by_key(const JsonValue::Object& members, Index* order) {
    // Before each round, order[0..i) lists the first i members sorted. For keys b, a, c it grows
    // from [0] to [1,0] to [1,0,2]. The strict comparison stops at an equal key, which keeps
    // duplicates in stored order.
    for (std::size_t i = 0; i < members.size(); ++i) {
        std::size_t j = i;
        for (; j > 0 && members[i].key < members[order[j - 1]].key; --j) order[j] = order[j - 1];
        order[j] = static_cast<Index>(i);
    }
}

void write_object_in_key_order(const JsonValue::Object& members, std::string& out) {
    constexpr std::size_t kSmall = 64;
    // With at most 64 members each position fits in one byte, and no heap storage is needed. Only
    // the first members.size() entries are filled, and only those are read.
    std::uint8_t small[kSmall];
    std::vector<std::size_t> large;
    auto write_members = [&](const auto* order) {
        out.push_back('{');
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (i != 0) out.push_back(',');
            const JsonMember& member = members[order[i]];
            serialize_json_string(out, member.key);
            out.push_back(':');
            write_in_key_order(member.value, out);
        }
        out.push_back('}');
    };
    if (members.size() <= kSmall) {
        order_by_key(members, small);
        write_members(small);
    } else {
        large.resize(members.size());
        order_by_key(members, large.data());
        write_members(large.data());
    }
}

void write_in_key_order(const JsonValue& value, std::string& out) {
    // Sorting applies at every nesting level, while array items keep their order. A verbatim value
    // reaches write_value below, so keys inside its text are not reordered.
    if (const auto* members = value.as_object()) return write_object_in_key_order(*members, out);
    if (const auto* items = value.as_array()) {
        out.push_back('[');
        for (std::size_t i = 0; i < items->size(); ++i) {
            if (i != 0) out.push_back(',');
            write_in_key_order((*items)[i], out);
        }
        out.push_back(']');
        return;
    }
    write_value(value, out, /*pretty=*/false, /*level=*/0);
}

}  // namespace

void serialize_json_in_key_order(const JsonValue& value, std::string& out) { write_in_key_order(value, out); }

// `level` is the depth at which the value already sits in the surrounding text. It affects only
// the lines after the first, as nothing is indented before the value itself.
void serialize_json(const JsonValue& value, std::string& out, bool pretty, std::size_t level) {
    write_value(value, out, pretty, level);
}

void serialize_json_string(std::string& out, std::string_view text) {
    out.push_back('"');
    const char* p = text.data();
    const char* const end = p + text.size();
    for (;;) {
        const char* stop = scan::find_escape_candidate(p, end);
        // The bytes before the candidate go out in one piece; when nothing needs an escape, this
        // is the whole text.
        out.append(p, stop);
        if (stop == end) break;
        const auto c = static_cast<unsigned char>(*stop);
        // The cursor passes the candidate before the switch, so in the 0xe2 case p[0] and p[1] are
        // the second and third bytes of the character.
        p = stop + 1;
        switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\t': out.append("\\t"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case 0xe2:
                // U+2028 and U+2029 end lines in some JavaScript readers.
                if (end - p >= 2 && static_cast<unsigned char>(p[0]) == 0x80 &&
                    (static_cast<unsigned char>(p[1]) == 0xa8 || static_cast<unsigned char>(p[1]) == 0xa9)) {
                    append_hex_escape(out, static_cast<unsigned char>(p[1]) == 0xa8 ? 0x2028 : 0x2029);
                    p += 2;
                } else {
                    // Other characters share this lead byte, such as the euro sign (e2 82 ac). The
                    // lead byte is copied alone, and the next scan resumes at 82 and copies the
                    // rest with the following run.
                    out.push_back(static_cast<char>(c));
                }
                break;
            default: append_hex_escape(out, c); break;  // other controls and U+007F
        }
    }
    out.push_back('"');
}

void push_json_indent(std::string& out, bool pretty, std::size_t level) {
    // Compact mode adds nothing, so the callers need no test of their own. Otherwise level 2 gives
    // a line break and four spaces.
    if (!pretty) return;
    out.push_back('\n');
    out.append(level * 2, ' ');
}

std::string to_json_text(const JsonValue& value) {
    std::string out;
    serialize_json(value, out, /*pretty=*/false, /*level=*/0);
    return out;
}

}  // namespace korvendil::json
