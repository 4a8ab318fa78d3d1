/*
 * Turns a call's payload into typed arguments, or into the one text that refuses the call.
 * decode_args walks the specs in order, looks each key up in the payload object, has decode_value
 * convert what it finds, and stores the result in a DecodedArgs that commands later read by key.
 * Refusals are built from the inside out: a description of the value, then the reason, then the
 * frame with key and command name. The first failure ends the walk, so a partly filled DecodedArgs
 * never leaves decode_args.
 */
#include "commands/args.hpp"

#include <fmt/format.h>

namespace korvendil::commands {

namespace {

std::string_view expected_name(ArgType type) {
    switch (type) {
        case ArgType::text: return "a string";
        case ArgType::boolean: return "a boolean";
        case ArgType::u8: return "u8";
        case ArgType::u32: return "u32";
        case ArgType::u64: return "u64";
        case ArgType::text_array: return "a sequence";
        case ArgType::json: return "any valid JSON value";
    }
    return "a value";
}

// The largest integer accepted for a number type; u64 takes the default, where the comparison in
// decode_value cannot fail.
std::uint64_t type_max(ArgType type) {
    switch (type) {
        case ArgType::u8: return 0xff;
        case ArgType::u32: return 0xffffffff;
        default: return UINT64_MAX;
    }
}

// How the reader names a value it did not expect.
std::string unexpected(const json::JsonValue& value) {
    if (value.is_null()) return "null";
    if (const auto* b = value.as_bool()) return fmt::format("boolean `{}`", *b);
    if (const auto* u = value.as_uint()) return fmt::format("integer `{}`", *u);
    if (const auto* i = value.as_int()) return fmt::format("integer `{}`", *i);
    if (const auto* f = value.as_float()) return fmt::format("floating point `{}`", *f);
    // Written as JSON text, so the quotes are part of the message.
    if (value.as_string() != nullptr) return fmt::format("string {}", json::to_json_text(value));
    if (value.as_array() != nullptr) return "sequence";
    return "map";
}

std::optional<std::string> decode_text(const json::JsonValue& value) {
    if (const auto* s = value.as_string()) return *s;
    return std::nullopt;
}

// The value converted to the argument's type, or the cause of the refusal.
std::expected<ArgValue, std::string> decode_value(const json::JsonValue& value, ArgType type) {
    switch (type) {
        case ArgType::text:
            if (auto text = decode_text(value)) return ArgValue{std::move(*text)};
            break;
        case ArgType::boolean:
            if (const auto* b = value.as_bool()) return ArgValue{*b};
            break;
        case ArgType::u8:
        case ArgType::u32:
        case ArgType::u64:
            if (const auto* u = value.as_uint()) {
                // All three widths are stored as std::uint64_t, and only this check keeps the
                // narrower ones in range: for u8, 255 passes, while 256 gives "invalid value:
                // integer `256`, expected u8".
                if (*u <= type_max(type)) return ArgValue{*u};
                return std::unexpected(fmt::format("invalid value: {}, expected {}", unexpected(value), expected_name(type)));
            }
            // An integer that only as_int yields is still reported as a bad value; other kinds,
            // such as a float or a string, break out to the "invalid type" wording.
            if (value.as_int() != nullptr)
                return std::unexpected(fmt::format("invalid value: {}, expected {}", unexpected(value), expected_name(type)));
            break;
        case ArgType::text_array:
            if (const auto* items = value.as_array()) {
                std::vector<std::string> texts;
                texts.reserve(items->size());
                for (const auto& item : *items) {
                    auto text = decode_text(item);
                    // The cause describes the element, not the array: ["a", true] gives "invalid
                    // type: boolean `true`, expected a string".
                    if (!text) return std::unexpected(mismatch_cause(item, ArgType::text));
                    texts.push_back(std::move(*text));
                }
                return ArgValue{std::move(texts)};
            }
            break;
        case ArgType::json:
            // Null is accepted here too, but only for a required argument: decode_args has already
            // turned an optional null into none.
            return ArgValue{value};
    }
    return std::unexpected(mismatch_cause(value, type));
}

}  // namespace

const std::optional<ArgValue>& DecodedArgs::find(std::string_view key) const {
    // The result refers into values_, so a later add may invalidate it; the static none gives a
    // miss something to refer to after the return.
    for (const auto& [name, value] : values_)
        if (name == key) return value;
    static const std::optional<ArgValue> none;
    return none;
}

void DecodedArgs::replace_json(std::string_view key, json::JsonValue value) {
    for (auto& [name, held] : values_)
        if (name == key) held = ArgValue{std::move(value)};
}

// An absent optional argument and a key that was never added both give none; a key held with
// another type makes std::get throw std::bad_variant_access.
std::optional<std::string> DecodedArgs::optional_text(std::string_view key) const {
    const auto& value = find(key);
    if (!value) return std::nullopt;
    return std::get<std::string>(*value);
}

std::optional<bool> DecodedArgs::optional_flag(std::string_view key) const {
    const auto& value = find(key);
    if (!value) return std::nullopt;
    return std::get<bool>(*value);
}

std::optional<std::uint64_t> DecodedArgs::optional_number(std::string_view key) const {
    const auto& value = find(key);
    if (!value) return std::nullopt;
    return std::get<std::uint64_t>(*value);
}

std::string missing_key_cause(std::string_view command, std::string_view key) {
    return fmt::format("command {} missing required key {}", command, key);
}

// Gives the "invalid type" wording only; decode_value words an integer out of range itself.
std::string mismatch_cause(const json::JsonValue& value, ArgType type) {
    return fmt::format("invalid type: {}, expected {}", unexpected(value), expected_name(type));
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view cause) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, cause);
}

std::expected<DecodedArgs, std::string> decode_args(std::string_view command, std::span<const ArgSpec> specs,
                                                    const Payload& payload) {
    DecodedArgs decoded;
    // A command without arguments never looks at its payload, so even a bytes payload passes.
    if (specs.empty()) return decoded;
    // Bytes have no members to look up, so the call is refused under the first key, even if that
    // argument is optional.
    if (std::holds_alternative<BytesPayload>(payload)) {
        auto cause = fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                 command, specs.front().key);
        return std::unexpected(invalid_args_text(specs.front().key, command, cause));
    }
    const auto& object = std::get<json::JsonValue>(payload);
    for (const auto& spec : specs) {
        const json::JsonValue* value = json::get_json_field(object, spec.key);
        // For an optional argument null counts as absent. A required one given null goes on to
        // decode_value, and a text argument then fails with "invalid type: null, expected a
        // string", not with the missing key text.
        if (value == nullptr || (spec.optional && value->is_null())) {
            if (!spec.optional) return std::unexpected(invalid_args_text(spec.key, command, missing_key_cause(command, spec.key)));
            decoded.add(spec.key, std::nullopt);
            continue;
        }
        auto converted = decode_value(*value, spec.type);
        if (!converted) return std::unexpected(invalid_args_text(spec.key, command, converted.error()));
        // DecodedArgs keeps the key as a view, so the characters behind spec.key must outlive it.
        decoded.add(spec.key, std::move(*converted));
    }
    return decoded;
}

Result<json::JsonValue> reread_json_argument(const json::JsonValue& value, std::string_view refusal) {
    auto read = json::parse_json(json::to_json_text(value));
    if (!read) return fail(ErrorKind::unknown, std::string(refusal));
    return std::move(*read);
}

}  // namespace korvendil::commands
