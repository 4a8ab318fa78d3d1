// The strict reader: one pass over the text, one recursion level per nesting
// level (at most 65), string contents copied in runs between escapes.
#include <charconv>
#include <cstring>
#include <system_error>

#include "json/json.hpp"
#include "json/internal/handing.hpp"
#include "json/key_set.hpp"
#include "json/scan.hpp"
#include "json/scratch_stack.hpp"
#include "text/utf8.hpp"

namespace korvendil::json {
namespace {

constexpr unsigned kMaxDepth = 64;

struct Scratch {
    detail::ScratchStack<JsonValue> values;
    detail::ScratchStack<JsonMember> members;
};

Scratch& thread_scratch() {
    thread_local Scratch scratch;
    return scratch;
}

// Puts the stacks back as they were on entry, releasing what a refused
// document left in them, and lets go of storage beyond about 1 MiB per thread
// that a very large document made them take.
class ScratchGuard {
public:
    explicit ScratchGuard(Scratch& s) : s_(s), values_(s.values.size()), members_(s.members.size()) {}
    ~ScratchGuard() {
        s_.values.pop_to(values_);
        s_.members.pop_to(members_);
        s_.values.trim(64);
        s_.members.trim(16);
    }
    ScratchGuard(const ScratchGuard&) = delete;
    ScratchGuard& operator=(const ScratchGuard&) = delete;

private:
    Scratch& s_;
    std::size_t values_;
    std::size_t members_;
};

inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

inline int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class Reader {
public:
    Reader(std::string_view text, Scratch& scratch)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), scratch_(scratch) {}

    // The elements of the root object's array member `key` go to `sink`.
    void hand_over(std::string_view key, const JsonElementSink& sink) {
        handed_key_ = key;
        sink_ = &sink;
    }

    bool read_document(JsonValue& out) {
        skip_blanks();
        if (!read_value(out, 0)) return false;
        skip_blanks();
        if (p_ != end_) return fail("contenu après la valeur", p_);
        return true;
    }

    JsonParseError error() const { return error_; }

private:
    bool fail(const char* message, const char* at) {
        error_ = {message, static_cast<std::size_t>(at - begin_)};
        return false;
    }

    void skip_blanks() {
        // Compact text has no blanks: one comparison settles the common case.
        while (p_ != end_ && static_cast<unsigned char>(*p_) <= ' ' &&
               (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) {
            ++p_;
        }
    }

    bool read_value(JsonValue& out, unsigned depth) {
        if (depth > kMaxDepth) return fail("imbrication trop profonde", p_);
        if (p_ == end_) return fail("fin inattendue", p_);
        switch (*p_) {
            case '"': return read_string_value(out);
            case '{': return read_object(out, depth);
            case '[': return read_array(out, depth);
            case 't':
                if (!read_literal("true", 4)) return false;
                out.data.emplace<JsonValue::Bool>(true);
                return true;
            case 'f':
                if (!read_literal("false", 5)) return false;
                out.data.emplace<JsonValue::Bool>(false);
                return true;
            case 'n':
                if (!read_literal("null", 4)) return false;
                out.data.emplace<JsonValue::Null>();
                return true;
            case '-':
            case '0': case '1': case '2': case '3': case '4':
            case '5': case '6': case '7': case '8': case '9': return read_number(out);
            default: return fail("caractère inattendu", p_);
        }
    }

    bool read_literal(const char* word, std::size_t n) {
        if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) {
            return fail("littéral inconnu", p_);
        }
        p_ += n;
        return true;
    }

    // After an opening bracket: the elements up to the closing one, each read
    // by `read_element`.
    template <typename ReadElement>
    bool read_elements(ReadElement read_element) {
        skip_blanks();
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        for (;;) {
            skip_blanks();
            if (!read_element()) return false;
            skip_blanks();
            if (p_ != end_ && *p_ == ',') {
                ++p_;
                continue;
            }
            if (p_ != end_ && *p_ == ']') {
                ++p_;
                return true;
            }
            return fail("« , » ou « ] » attendu", p_);
        }
    }

    bool read_array(JsonValue& out, unsigned depth) {
        ++p_;
        detail::ScratchStack<JsonValue>& stack = scratch_.values;
        const std::size_t base = stack.size();
        if (!read_elements([&] { return read_value(stack.push(), depth + 1); })) return false;
        stack.move_top_into(base, out.data.emplace<JsonValue::Array>());
        return true;
    }

    // An array member of the root whose elements go to the sink one by one;
    // `out` becomes an empty array.
    bool read_handed_array(JsonValue& out, unsigned depth) {
        ++p_;
        out.data.emplace<JsonValue::Array>();
        JsonValue element;
        return read_elements([&] {
            if (!read_value(element, depth + 2)) return false;
            (*sink_)(element);
            element.data.emplace<JsonValue::Null>();
            return true;
        });
    }

    bool read_object(JsonValue& out, unsigned depth) {
        ++p_;
        skip_blanks();
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            out.data.emplace<JsonValue::Object>();
            return true;
        }
        detail::ScratchStack<JsonMember>& stack = scratch_.members;
        const std::size_t base = stack.size();
        detail::KeySet keys;
        for (;;) {
            skip_blanks();
            if (p_ == end_ || *p_ != '"') return fail("clé attendue", p_);
            const char* key_start = p_;
            JsonMember& member = stack.push();
            if (!read_string(member.key)) return false;
            if (!keys.add(member.key)) return fail("clé dupliquée", key_start);
            skip_blanks();
            if (p_ == end_ || *p_ != ':') return fail("« : » attendu", p_);
            ++p_;
            skip_blanks();
            const bool handed = depth == 0 && sink_ != nullptr && p_ != end_ && *p_ == '[' && member.key == handed_key_;
            if (!(handed ? read_handed_array(member.value, depth) : read_value(member.value, depth + 1))) return false;
            skip_blanks();
            if (p_ != end_ && *p_ == ',') {
                ++p_;
                continue;
            }
            if (p_ != end_ && *p_ == '}') {
                ++p_;
                break;
            }
            return fail("« , » ou « } » attendu", p_);
        }
        stack.move_top_into(base, out.data.emplace<JsonValue::Object>());
        return true;
    }

    // At the opening quote; leaves the cursor after the closing one. Most
    // strings have no escape and are copied in one piece.
    bool read_string_value(JsonValue& out) {
        const char* stop = scan::find_string_stop(p_ + 1, end_);
        if (stop != end_ && *stop == '"') {
            out.data.emplace<JsonValue::String>(p_ + 1, stop);
            p_ = stop + 1;
            return true;
        }
        ++p_;
        std::string& text = out.data.emplace<JsonValue::String>();
        return read_string_from(text, stop);
    }

    bool read_string(std::string& out) {
        ++p_;
        const char* stop = scan::find_string_stop(p_, end_);
        if (stop != end_ && *stop == '"') {
            out.assign(p_, stop);
            p_ = stop + 1;
            return true;
        }
        out.clear();
        return read_string_from(out, stop);
    }

    // After the opening quote, with `stop` the first special byte at or after
    // the cursor (the scan already made is not repeated). The decoded text is
    // written straight into storage sized once for the whole string.
    bool read_string_from(std::string& out, const char* stop) {
        const std::size_t start = out.size();
        bool read = false;
        out.resize_and_overwrite(start + written_length(stop), [&](char* buffer, std::size_t) {
            char* w = buffer + start;
            read = decode_string(w, stop);
            return static_cast<std::size_t>(w - buffer);
        });
        return read;
    }

    // Copies the runs between escapes and decodes the escapes, through `w`,
    // up to the closing quote.
    bool decode_string(char*& w, const char* stop) {
        for (;;) {
            const auto run = static_cast<std::size_t>(stop - p_);
            std::memcpy(w, p_, run);
            w += run;
            p_ = stop;
            if (p_ == end_) return fail("chaîne non terminée", p_);
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c < 0x20) return fail("caractère de contrôle dans une chaîne", p_);
            if (!read_escape(w)) return false;
            stop = scan::find_string_stop(p_, end_);
        }
    }

    // Bytes from the cursor to the closing quote (or to the first byte that
    // ends the string in error), `from` being the first special byte. No
    // escape decodes longer than it is written, so this bounds the text.
    std::size_t written_length(const char* from) const {
        const char* q = from;
        while (q != end_ && *q == '\\') {
            q = end_ - q > 2 ? scan::find_string_stop(q + 2, end_) : end_;
        }
        return static_cast<std::size_t>(q - p_);
    }

    // At a backslash; writes the decoded character through `w`.
    bool read_escape(char*& w) {
        if (end_ - p_ < 2) return fail("échappement incomplet", end_);
        const char c = p_[1];
        p_ += 2;
        switch (c) {
            case '"': *w++ = '"'; return true;
            case '\\': *w++ = '\\'; return true;
            case '/': *w++ = '/'; return true;
            case 'b': *w++ = '\b'; return true;
            case 'f': *w++ = '\f'; return true;
            case 'n': *w++ = '\n'; return true;
            case 'r': *w++ = '\r'; return true;
            case 't': *w++ = '\t'; return true;
            case 'u': break;
            default: return fail("échappement inconnu", p_);
        }
        std::uint32_t unit;
        if (!read_hex4(unit)) return false;
        if (unit >= 0xdc00 && unit <= 0xdfff) return fail("substitut UTF-16 isolé", p_);
        if (unit >= 0xd800 && unit <= 0xdbff) {
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return fail("substitut UTF-16 isolé", p_);
            p_ += 2;
            std::uint32_t low;
            if (!read_hex4(low)) return false;
            if (low < 0xdc00 || low > 0xdfff) return fail("substitut UTF-16 invalide", p_);
            unit = (unit - 0xd800) * 0x400 + (low - 0xdc00) + 0x10000;
        }
        std::string encoded;  // at most four bytes: no allocation
        text::append_utf8(encoded, static_cast<char32_t>(unit));
        std::memcpy(w, encoded.data(), encoded.size());
        w += encoded.size();
        return true;
    }

    // At the first of four hex digits; leaves the cursor after them.
    bool read_hex4(std::uint32_t& unit) {
        if (end_ - p_ < 4) return fail("échappement \\u incomplet", p_);
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hex_value(p_[i]);
            if (h < 0) return fail("échappement \\u invalide", p_);
            unit = unit * 16 + static_cast<std::uint32_t>(h);
        }
        p_ += 4;
        return true;
    }

    bool read_number(JsonValue& out) {
        const char* start = p_;
        const bool negative = *p_ == '-';
        if (negative) {
            ++p_;
            if (p_ == end_ || !is_digit(*p_)) return fail("nombre invalide", p_);
        }
        const char* digits = p_;
        std::uint64_t magnitude = 0;
        if (*p_ == '0') {
            ++p_;
            if (p_ != end_ && is_digit(*p_)) return fail("zéro initial interdit", p_);
        } else {
            // Up to 19 digits always fit in 64 bits; longer runs are read again below.
            const char* fast_end = end_ - p_ > 19 ? p_ + 19 : end_;
            while (p_ != fast_end && is_digit(*p_)) magnitude = magnitude * 10 + static_cast<unsigned>(*p_++ - '0');
            while (p_ != end_ && is_digit(*p_)) ++p_;
        }
        const char* digits_end = p_;
        bool integral = true;
        if (p_ != end_ && *p_ == '.') {
            integral = false;
            ++p_;
            if (p_ == end_ || !is_digit(*p_)) return fail("fraction invalide", p_);
            while (p_ != end_ && is_digit(*p_)) ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            integral = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !is_digit(*p_)) return fail("exposant invalide", p_);
            while (p_ != end_ && is_digit(*p_)) ++p_;
        }
        if (integral) {
            bool fits = true;
            if (digits_end - digits > 19) {
                const auto r = std::from_chars(digits, digits_end, magnitude);
                fits = r.ec == std::errc{};
            }
            if (fits && !negative) {
                out.data.emplace<JsonValue::UInt>(magnitude);
                return true;
            }
            if (fits && magnitude == 0) {
                out.data.emplace<JsonValue::UInt>(0);
                return true;
            }
            if (fits && magnitude <= (std::uint64_t{1} << 63)) {
                out.data.emplace<JsonValue::Int>(static_cast<std::int64_t>(0 - magnitude));
                return true;
            }
        }
        return read_float(start, out);
    }

    // [start, p_) is a valid JSON number.
    bool read_float(const char* start, JsonValue& out) {
        double x = 0;
        const auto r = std::from_chars(start, p_, x);
        if (r.ec == std::errc::result_out_of_range) {
            if (overflows(start)) return fail("nombre hors de portée", start);
            x = *start == '-' ? -0.0 : 0.0;
        } else if (r.ec != std::errc{} || r.ptr != p_) {
            // Cannot happen for text that passed the grammar; refuse rather than guess.
            return fail("nombre invalide", start);
        }
        out.data.emplace<JsonValue::Float>(x);
        return true;
    }

    // For a number out of a double's range: whether it is too large (rather than
    // too small), from the decimal exponent of its first significant digit.
    bool overflows(const char* start) const {
        const char* p = start;
        if (*p == '-') ++p;
        long long position = 0;  // decimal exponent of the first significant digit, plus one
        bool seen = false;
        for (; p != p_ && is_digit(*p); ++p) {
            if (*p != '0') seen = true;
            if (seen) ++position;
        }
        if (p != p_ && *p == '.') {
            for (++p; p != p_ && is_digit(*p); ++p) {
                if (seen) break;
                if (*p != '0') {
                    seen = true;
                    break;
                }
                --position;
            }
            while (p != p_ && is_digit(*p)) ++p;
        }
        long long exponent = 0;
        if (p != p_ && (*p == 'e' || *p == 'E')) {
            ++p;
            bool minus = false;
            if (*p == '+' || *p == '-') minus = *p++ == '-';
            for (; p != p_; ++p) {
                if (exponent < 100000000) exponent = exponent * 10 + (*p - '0');
            }
            if (minus) exponent = -exponent;
        }
        return position + exponent > 0;
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    Scratch& scratch_;
    JsonParseError error_{"", 0};
    std::string_view handed_key_;
    const JsonElementSink* sink_ = nullptr;
};

}  // namespace

std::expected<JsonValue, JsonParseError> parse_json(std::string_view text) {
    Scratch& scratch = thread_scratch();
    ScratchGuard guard(scratch);
    Reader reader(text, scratch);
    JsonValue value;
    if (!reader.read_document(value)) return std::unexpected(reader.error());
    return value;
}

namespace detail {

std::expected<JsonValue, JsonParseError> parse_json_handing(std::string_view text, std::string_view key,
                                                            const JsonElementSink& sink) {
    Scratch& scratch = thread_scratch();
    ScratchGuard guard(scratch);
    Reader reader(text, scratch);
    reader.hand_over(key, sink);
    JsonValue value;
    if (!reader.read_document(value)) return std::unexpected(reader.error());
    return value;
}

}  // namespace detail

}  // namespace korvendil::json
