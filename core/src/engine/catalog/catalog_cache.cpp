#include "engine/catalog/catalog_cache.hpp"

#include <utility>

#include "engine/catalog/catalog_sync.hpp"
#include "fsutil/atomic_write.hpp"
#include "fsutil/remove.hpp"
#include "json/json.hpp"
#include "store/state_file.hpp"
#include "text/utf8.hpp"

namespace korvendil::engine {

namespace {

namespace fs = std::filesystem;

std::optional<CachedCatalog> body_of(std::string bytes, std::optional<std::string> etag) {
    if (!text::is_valid_utf8(bytes)) return std::nullopt;
    return CachedCatalog{std::move(bytes), std::move(etag)};
}

// catalog.json as {etag, body}, the body as one JSON string.
std::optional<CachedCatalog> read_wrapped_copy(const fs::path& path) {
    auto copy = store::read_state_json(path);
    if (!copy || !copy->as_object()) return std::nullopt;
    // The body is moved out of the parsed copy: it is many megabytes.
    auto* body = const_cast<json::JsonValue*>(json::get_json_field(*copy, "body"));
    auto* text = body ? body->get_if<json::JsonValue::String>() : nullptr;
    if (!text) return std::nullopt;
    return CachedCatalog{std::move(*text), json::copy_json_str(*copy, "etag")};
}

}  // namespace

bool write_catalog_cache(const fs::path& cache_dir, const std::optional<std::string>& etag, std::string_view body) {
    if (!fsutil::write_file_atomic(cache_dir / kCatalogCacheFileName, body)) return false;
    const auto tag = json::make_json_object({{"etag", etag ? json::make_json_string(*etag) : json::json_null()}});
    return fsutil::write_file_atomic(cache_dir / kCatalogTagFileName, fsutil::json_state_text(tag)).has_value();
}

std::optional<CachedCatalog> read_catalog_cache(const fs::path& cache_dir) {
    const fs::path path = cache_dir / kCatalogCacheFileName;
    auto tag = store::read_state_json(cache_dir / kCatalogTagFileName);
    // A tag file that cannot be used only loses the tag: the body is still good.
    if (tag || tag.error() == store::StateReadFailure::unreadable) {
        auto bytes = store::read_state_bytes(path, kCatalogBodyLimit);
        if (!bytes) return std::nullopt;
        return body_of(std::move(*bytes), tag ? json::copy_json_str(*tag, "etag") : std::nullopt);
    }
    auto wrapped = read_wrapped_copy(path);
    if (!wrapped) return std::nullopt;
    // Rewritten at once in the present form; the older form's copy goes.
    if (write_catalog_cache(cache_dir, wrapped->etag, wrapped->body)) {
        fsutil::remove_file_quietly(cache_dir / (std::string(kCatalogCacheFileName) + ".bak"));
    }
    return wrapped;
}

}  // namespace korvendil::engine
