// The cached copy of an accepted service document (news.json and
// community.json in the cache folder): {etag, body}, the body exactly as
// received, so that the next start has the last valid document at once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "errors/result.hpp"
#include "json/json.hpp"

namespace korvendil::engine::news {

// {etag: text or null, body: text}.
json::JsonValue cached_document_json(const std::optional<std::string>& etag, std::string_view body);

// Writes the copy atomically; the caller decides what a failure means.
Result<void> write_cached_document(const std::filesystem::path& path, const std::optional<std::string>& etag,
                                   std::string_view body);

// The body and entity tag of a cached copy: none unless the file is a JSON
// object whose "body" is a text; the tag is its "etag" when that is a text.
struct CachedDocument {
    std::string body;
    std::optional<std::string> etag;
};
std::optional<CachedDocument> read_cached_document(const std::filesystem::path& path);

}  // namespace korvendil::engine::news
