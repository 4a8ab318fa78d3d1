// The decoding of a call's arguments: members of the payload object looked up
// by their snake_case key, each of one type, some optional. A failure is the
// shell's plain text "invalid args `{key}` for command `{name}`: {cause}".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/request.hpp"
#include "errors/result.hpp"
#include "json/json.hpp"

namespace korvendil::commands {

enum class ArgType : std::uint8_t { text, boolean, u8, u32, u64, text_array, json };

struct ArgSpec {
    std::string_view key;
    ArgType type;
    bool optional = false;
};

using ArgValue = std::variant<std::string, bool, std::uint64_t, std::vector<std::string>, json::JsonValue>;

// The decoded arguments in the row's order; an absent optional one is none.
class DecodedArgs {
public:
    void add(std::string_view key, std::optional<ArgValue> value) { values_.emplace_back(key, std::move(value)); }
    // Puts `value` in place of the JSON argument under `key`.
    void replace_json(std::string_view key, json::JsonValue value);

    // The value under `key`; the row guarantees the type, so a wrong request is a programming error.
    const std::string& text(std::string_view key) const { return std::get<std::string>(*find(key)); }
    std::optional<std::string> optional_text(std::string_view key) const;
    bool flag(std::string_view key) const { return std::get<bool>(*find(key)); }
    std::optional<bool> optional_flag(std::string_view key) const;
    std::uint64_t number(std::string_view key) const { return std::get<std::uint64_t>(*find(key)); }
    std::optional<std::uint64_t> optional_number(std::string_view key) const;
    const std::vector<std::string>& texts(std::string_view key) const {
        return std::get<std::vector<std::string>>(*find(key));
    }
    const json::JsonValue& json(std::string_view key) const { return std::get<json::JsonValue>(*find(key)); }

private:
    const std::optional<ArgValue>& find(std::string_view key) const;
    std::vector<std::pair<std::string_view, std::optional<ArgValue>>> values_;
};

// "command {name} missing required key {key}".
std::string missing_key_cause(std::string_view command, std::string_view key);

// The reader's description of a value of the wrong type or range, for
// example "invalid type: string \"yes\", expected a boolean" or
// "invalid value: integer `256`, expected u8".
std::string mismatch_cause(const json::JsonValue& value, ArgType type);

// "invalid args `{key}` for command `{command}`: {cause}".
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view cause);

// Decodes the arguments from left to right; the first failure gives its text.
std::expected<DecodedArgs, std::string> decode_args(std::string_view command, std::span<const ArgSpec> specs,
                                                    const Payload& payload);

// A JSON argument as the core reads it: written to text and read back with the
// core's reader; unknown with `refusal` when the reader refuses it.
Result<json::JsonValue> reread_json_argument(const json::JsonValue& value, std::string_view refusal);

}  // namespace korvendil::commands
