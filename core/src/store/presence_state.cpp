/*
 * Reads the presence key so that a document without a valid key still counts as loaded.
 */
#include "store/presence_state.hpp"

#include "store/state_file.hpp"

namespace korvendil::store {

LoadOutcome<std::optional<InstallationKey>> read_presence_file(const std::filesystem::path& path) {
    using Key = std::optional<InstallationKey>;
    return read_state_value<Key>(path, [](const json::JsonValue& document) -> std::optional<Key> {
        auto key = json::get_json_str(document, "key");
        if (key && is_installation_key(*key)) return Key(std::string(*key));
        // An empty key inside a filled outer optional; std::nullopt here would mean an unreadable
        // file.
        return Key();
    });
}

}  // namespace korvendil::store
