/*
 * Turns the "files" array of a parsed record into entries and gives up on the whole list at the
 * first malformed element, so a caller does not work from a partly read record. The path variant
 * loads the JSON and hands it to the same parser.
 */
#include "engine/install/install_record.hpp"

#include "store/state_file.hpp"

namespace korvendil::engine {

std::optional<std::vector<InstalledFileEntry>> install_record_files(const json::JsonValue& record) {
    const json::JsonValue* files = json::get_json_field(record, "files");
    const auto* elements = files ? files->as_array() : nullptr;
    if (elements == nullptr) return std::nullopt;
    std::vector<InstalledFileEntry> entries;
    entries.reserve(elements->size());
    for (const auto& element : *elements) {
        const auto* fields = element.as_array();
        // Values past the third are ignored, which lets an entry carry more fields.
        if (fields == nullptr || fields->size() < 3) return std::nullopt;
        const auto* path = (*fields)[0].as_string();
        const auto* size = (*fields)[1].as_uint();
        const auto* digest = (*fields)[2].as_string();
        if (path == nullptr || size == nullptr || digest == nullptr) return std::nullopt;
        entries.push_back({*path, *size, *digest});
    }
    // An empty array gives an empty list, which is distinct from none.
    return entries;
}

std::optional<std::vector<InstalledFileEntry>> read_install_record_files(const std::filesystem::path& record_path) {
    const auto record = store::read_state_json(record_path);
    if (!record) return std::nullopt;
    return install_record_files(*record);
}

}  // namespace korvendil::engine
