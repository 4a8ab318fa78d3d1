// The core's own JSON value: null, boolean, unsigned, signed and floating
// numbers, text, arrays, and objects whose members keep their insertion order;
// and a value already written, shared as its compact text.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace korvendil::json {

struct JsonMember;

struct JsonValue {
    struct Null {
        friend bool operator==(Null, Null) = default;
    };
    using Bool = bool;
    using UInt = std::uint64_t;
    using Int = std::int64_t;
    using Float = double;
    using String = std::string;
    using Array = std::vector<JsonValue>;
    using Object = std::vector<JsonMember>;
    // A value already written: `text` is the compact JSON text of one value,
    // within what `owner` keeps alive, and is written out as it stands; a copy
    // shares it. It is not read back: the accessors below see none of its
    // members, and it equals only a value of the same text.
    struct Verbatim {
        std::shared_ptr<const std::string> owner;
        std::string_view text;
    };

    std::variant<Null, Bool, UInt, Int, Float, String, Array, Object, Verbatim> data;

    JsonValue() = default;
    template <typename T>
        requires(std::is_same_v<std::remove_cvref_t<T>, Null> || std::is_same_v<std::remove_cvref_t<T>, Bool> ||
                 std::is_same_v<std::remove_cvref_t<T>, UInt> || std::is_same_v<std::remove_cvref_t<T>, Int> ||
                 std::is_same_v<std::remove_cvref_t<T>, Float> || std::is_same_v<std::remove_cvref_t<T>, String> ||
                 std::is_same_v<std::remove_cvref_t<T>, Array> || std::is_same_v<std::remove_cvref_t<T>, Object> ||
                 std::is_same_v<std::remove_cvref_t<T>, Verbatim>)
    JsonValue(T&& v) : data(std::forward<T>(v)) {}  // NOLINT: implicit on purpose, exact types only

    template <typename T> bool is() const { return std::holds_alternative<T>(data); }
    template <typename T> const T* get_if() const { return std::get_if<T>(&data); }
    template <typename T> T* get_if() { return std::get_if<T>(&data); }

    bool is_null() const { return is<Null>(); }
    const Bool* as_bool() const { return get_if<Bool>(); }
    const UInt* as_uint() const { return get_if<UInt>(); }
    const Int* as_int() const { return get_if<Int>(); }
    const Float* as_float() const { return get_if<Float>(); }
    const String* as_string() const { return get_if<String>(); }
    const Array* as_array() const { return get_if<Array>(); }
    const Object* as_object() const { return get_if<Object>(); }
    const Verbatim* as_verbatim() const { return get_if<Verbatim>(); }
    Array* as_array() { return get_if<Array>(); }
    Object* as_object() { return get_if<Object>(); }
};

struct JsonMember {
    std::string key;
    JsonValue value;
};

// Value factories, for call sites where a literal's C++ type would be ambiguous.
inline JsonValue json_null() { return JsonValue{JsonValue::Null{}}; }
inline JsonValue json_bool(bool b) { return JsonValue{b}; }
inline JsonValue json_uint(std::uint64_t n) { return JsonValue{JsonValue::UInt{n}}; }
inline JsonValue json_int(std::int64_t n) { return JsonValue{JsonValue::Int{n}}; }
inline JsonValue json_float(double x) { return JsonValue{JsonValue::Float{x}}; }
inline JsonValue json_array(JsonValue::Array items = {}) { return JsonValue{std::move(items)}; }
// The whole of `text` (compact JSON text of one value) as a shared value.
inline JsonValue json_verbatim(std::shared_ptr<const std::string> text) {
    std::string_view view = text ? std::string_view(*text) : std::string_view("null");
    return JsonValue{JsonValue::Verbatim{std::move(text), view}};
}

// A refusal of the reader: a fixed French text and the 0-based byte offset.
struct JsonParseError {
    const char* message;
    std::size_t offset;
};

// Reads a whole UTF-8 text. Blanks (space, tab, LF, CR) may surround the value.
// Refuses duplicate keys, nesting deeper than 64 and anything but standard JSON.
// Never returns a partial value.
[[nodiscard]] std::expected<JsonValue, JsonParseError> parse_json(std::string_view text);

// Checks that the bytes are UTF-8 ("UTF-8 invalide" at the first bad byte), then reads them.
[[nodiscard]] std::expected<JsonValue, JsonParseError> parse_json_bytes(std::string_view bytes);

// Receives, one at a time and in order, the elements of the member handed over
// by `parse_json_bytes_handing`; it may move from the value it is given.
using JsonElementSink = std::function<void(JsonValue& element)>;

// The same as `parse_json_bytes`, except that when the value is an object whose
// member `key` is an array, each element of that array goes to `sink` as soon
// as it is read and is released right after, so that a large list never sits
// whole in memory; the member is an empty array in the result. Elements read
// before a refusal were handed over all the same: the caller must drop what it
// made of them when the result is an error.
[[nodiscard]] std::expected<JsonValue, JsonParseError> parse_json_bytes_handing(std::string_view bytes,
                                                                                std::string_view key,
                                                                                const JsonElementSink& sink);

// Appends the value's text to `out`: compact when `pretty` is false, else
// indented by two spaces per level. `level` is the value's nesting level. No
// trailing newline. Numbers never depend on the process locale.
void serialize_json(const JsonValue& value, std::string& out, bool pretty, std::size_t level);

// Appends the value's compact text with every object's members in key order
// (byte order, equal keys in their order), as `sort_json_members` would put
// them, without changing the value.
void serialize_json_in_key_order(const JsonValue& value, std::string& out);

// Appends one quoted, escaped string (also used for member keys).
void serialize_json_string(std::string& out, std::string_view text);

// In pretty mode appends a line feed and two spaces per level; else nothing.
void push_json_indent(std::string& out, bool pretty, std::size_t level);

// Orders the members of every object within `value` by key, byte for byte,
// keeping the order of equal keys; written values are left as they are.
void sort_json_members(JsonValue& value);

// True when `value` is, or holds, a written value.
bool json_holds_verbatim(const JsonValue& value);

// Compact text of a value, for request bodies and cached documents.
std::string to_json_text(const JsonValue& value);

// Structural equality: variants must match (UInt 1, Int 1 and Float 1.0 differ),
// floats compare as IEEE numbers, object members compare position by position.
bool json_values_equal(const JsonValue& a, const JsonValue& b);

JsonValue make_json_string(std::string_view text);
JsonValue make_json_object(std::vector<std::pair<std::string, JsonValue>> pairs);

// The first member whose key equals `key` byte for byte; null when `value` is no
// object or has no such member. `json_member` is the same lookup.
const JsonValue* get_json_field(const JsonValue& value, std::string_view key);
inline const JsonValue* json_member(const JsonValue& value, std::string_view key) { return get_json_field(value, key); }

// The member's text when it exists and is a string.
std::optional<std::string_view> get_json_str(const JsonValue& value, std::string_view key);
std::optional<std::string> copy_json_str(const JsonValue& value, std::string_view key);
// The member's value when it exists and is a boolean.
std::optional<bool> get_json_bool(const JsonValue& value, std::string_view key);
// The member's value when it exists and is a whole number from 0 to 2^64 - 1.
std::optional<std::uint64_t> get_json_uint(const JsonValue& value, std::string_view key);

// Deep copies (values are ordinary C++ values: a copy is deep and release is recursive).
inline JsonValue clone_json_value(const JsonValue& v) { return v; }
inline JsonValue::Array clone_json_array(const JsonValue::Array& items) { return items; }
inline JsonValue::Object clone_json_members(const JsonValue::Object& members) { return members; }
inline std::vector<std::pair<std::string, JsonValue>> clone_json_pairs(
    const std::vector<std::pair<std::string, JsonValue>>& pairs) {
    return pairs;
}

}  // namespace korvendil::json
