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
    auto body = json::copy_json_str(*copy, "body");
    if (!body) return std::nullopt;
    return CachedDocument{std::move(*body), json::copy_json_str(*copy, "etag")};
}

}  // namespace korvendil::engine::news
