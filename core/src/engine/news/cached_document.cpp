/*
 * Stores a document's body and entity tag as one JSON object in a single atomic write, so the tag
 * on disk belongs to the body beside it, and reads the pair back.
 */
#include "engine/news/cached_document.hpp"

#include "fsutil/atomic_write.hpp"
#include "store/state_file.hpp"

namespace korvendil::engine::news {

json::JsonValue cached_document_json(const std::optional<std::string>& etag, std::string_view body) {
    return json::make_json_object({{"etag", etag ? json::make_json_string(*etag) : json::json_null()},
                                   {"body", json::make_json_string(body)}});
}

Result<void> write_cached_document(const std::filesystem::path& path, const std::optional<std::string>& etag,
                                   std::string_view body) {
    return fsutil::write_json_atomic(path, cached_document_json(etag, body));
}

std::optional<CachedDocument> read_cached_document(const std::filesystem::path& path) {
    auto copy = store::read_state_json(path);
    if (!copy || !copy->as_object()) return std::nullopt;
    // The body is moved out of the parsed copy: a catalogue's is many megabytes.
    auto* body = const_cast<json::JsonValue*>(json::get_json_field(*copy, "body"));
    // Moving through the cast pointer is allowed because `copy` is a local, non-const object.
    auto* text = body ? body->get_if<json::JsonValue::String>() : nullptr;
    if (!text) return std::nullopt;
    // Braced initialisers run left to right: the body is moved out first, and the tag is then read
    // from its own member.
    return CachedDocument{std::move(*text), json::copy_json_str(*copy, "etag")};
}

}  // namespace korvendil::engine::news
