// The cached copy of the last catalogue accepted from the server, in the
// cache folder: catalog.json holds the body exactly as received, and
// catalog-etag.json beside it {"etag": text or null}, the entity tag that
// came with it. The body is read back with one read, up to the catalogue's
// own size limit, and is handed to `apply_catalog` as it is.
//
// The older form, catalog.json as {etag, body} with the body as one JSON
// string and no catalog-etag.json beside it, is still read: once, then the
// copy is rewritten in the form above.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvendil::engine {

// The entity tag file beside catalog.json.
inline constexpr const char* kCatalogTagFileName = "catalog-etag.json";

struct CachedCatalog {
    std::string body;  // UTF-8, at most `kCatalogBodyLimit` bytes
    std::optional<std::string> etag;
};

// Writes the body, then its entity tag, each atomically (mode 0600). A crash
// between the two leaves the new body with the older tag, which only costs a
// full download at the next pass; never the older body with the new tag.
// True when both were written.
bool write_catalog_cache(const std::filesystem::path& cache_dir, const std::optional<std::string>& etag,
                         std::string_view body);

// The cached copy; none when it is missing, over the limit, not UTF-8 or
// (in the older form) not an object with a text "body". A tag file that is
// there but cannot be used gives the body without a tag.
std::optional<CachedCatalog> read_catalog_cache(const std::filesystem::path& cache_dir);

}  // namespace korvendil::engine
