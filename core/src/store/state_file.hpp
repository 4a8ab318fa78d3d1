// The common read step of every state file: the file must be a regular file
// (links followed) of at most 64 MiB (or the format's own limit), be read
// whole, and be UTF-8 JSON. Each
// format's reader then applies its own rules to the value.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json/json.hpp"
#include "store/load_outcome.hpp"

namespace korvendil::store {

// A state file of exactly this size is still read; one byte more is refused.
inline constexpr std::uint64_t kMaxStateFileBytes = 67108864;

// Why a state file gave no value: it does not exist, or it cannot be used.
enum class StateReadFailure { absent, unreadable };

// The whole content of a state file. A missing file (NotFound) is `absent`;
// any other metadata failure, anything but a regular file, a file over
// `max_bytes` and a read error are `unreadable`.
std::expected<std::string, StateReadFailure> read_state_bytes(const std::filesystem::path& path,
                                                              std::uint64_t max_bytes = kMaxStateFileBytes);

// True when the state file and its ".bak" copy are both regular files of mode
// 0600 holding exactly `text`: writing `text` again would change nothing.
bool state_file_holds(const std::filesystem::path& path, std::string_view text);

// `read_state_bytes`, then the UTF-8 check and the JSON reader; a refusal of
// either is `unreadable`.
std::expected<json::JsonValue, StateReadFailure> read_state_json(const std::filesystem::path& path);

// The outcome a failed read step stands for.
template <typename T>
LoadOutcome<T> outcome_of_failure(StateReadFailure failure) {
    return failure == StateReadFailure::absent ? LoadOutcome<T>::absent() : LoadOutcome<T>::unreadable();
}

// The common read step followed by a format's own rules: `rules` takes the
// document and returns the value, or none when the document is not usable.
template <typename T, typename Rules>
LoadOutcome<T> read_state_value(const std::filesystem::path& path, Rules&& rules) {
    auto document = read_state_json(path);
    if (!document) return outcome_of_failure<T>(document.error());
    std::optional<T> value = std::forward<Rules>(rules)(*document);
    if (!value) return LoadOutcome<T>::unreadable();
    return LoadOutcome<T>::loaded(std::move(*value));
}

}  // namespace korvendil::store
