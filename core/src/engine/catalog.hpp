// The service's game catalogue: `parse_catalog` reads the published document
// leniently into a `Catalog`, the normalised document that the page receives
// and the engine's own tables for this host. What the page must never see
// (download address, manifest, signature, key id) lives only in `releases`.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/engine_config.hpp"
#include "json/json.hpp"

namespace korvendil::engine {

// The engine's record of one game's release for this host.
struct CatalogRelease {
    std::string game_id;
    std::string id;  // 26 Crockford base-32 characters
    std::string version;
    std::uint64_t revision = 0;  // never 0
    std::uint64_t size = 0;      // bytes of the release archive
    std::uint64_t unpacked_size = 0;
    std::string download_url;  // under the service address
    std::string manifest;      // the signed manifest text
    std::string signature;
    std::string key_id;

    friend bool operator==(const CatalogRelease&, const CatalogRelease&) = default;
};

// An image name held as the 32 bytes of the SHA-256 digest its hex text spells.
using ImageDigest = std::array<std::uint8_t, 32>;

struct ImageDigestHash {
    // The digest's bytes are already uniform: its first eight are the hash.
    std::size_t operator()(const ImageDigest& digest) const noexcept {
        std::size_t hash = 0;
        std::memcpy(&hash, digest.data(), sizeof hash);
        return hash;
    }
};

// Image digest to address.
using CatalogImages = std::unordered_map<ImageDigest, std::string, ImageDigestHash>;

// Where one game's object lies in the document's text.
struct CatalogSpan {
    std::size_t offset = 0;
    std::size_t length = 0;
};

// The normalised catalogue as the page receives it, written once: one compact
// JSON text whose objects list their members in key order (the shell's
// order), shared by the engine, the commands and the page events without a
// copy, and where each game's object lies in it: the listed games in
// document order, then the installed games the catalogue no longer lists.
struct CatalogDocument {
    std::shared_ptr<const std::string> text;
    std::vector<CatalogSpan> games;
};

struct Catalog {
    CatalogDocument document;            // the normalised catalogue for the page
    std::string generated_at;            // the document's "generated_at"
    std::vector<std::string> game_ids;   // the listed games, in document order
    std::unordered_map<std::string, CatalogRelease> releases;             // by game id
    std::unordered_map<std::string, std::vector<std::uint64_t>> revoked;  // by game id; every listed game
    std::unordered_map<std::string, std::string> trailers;                // by game id
    CatalogImages images;
};

// Whether an address may be requested for the catalogue (images, downloads).
using UrlCheck = std::function<bool(std::string_view address)>;

// True when `address` is longer than `prefix`, begins with it byte for byte,
// and has '/' right after it.
bool url_under_origin(std::string_view prefix, std::string_view address);

// The check the catalogue uses: `url_under_origin` against the service base
// address, the prefix the transport itself requires, so that nothing the
// catalogue accepts is later refused by the transport. With a base address
// that has no path this is exactly the origin.
UrlCheck catalog_url_check(const EngineConfig& config);

// 1 to 48 bytes of a-z, 0-9 and '-', first and last a letter or digit.
// Reserved device names are not refused.
bool check_slug(std::string_view text);

// The unsigned integers among `elements`, in order; other elements skipped.
std::vector<std::uint64_t> json_u64_list(const json::JsonValue::Array& elements);

// {fr, en}: none unless the value is an object with a string "fr"; "en" is
// the string member "en" or null.
std::optional<json::JsonValue> read_localized_text(const json::JsonValue* value);

// The same, or the JSON null where `read_localized_text` gives none.
json::JsonValue read_optional_localized_text(const json::JsonValue* value);

// The name the image scheme serves an address under: the lower-case hex
// SHA-256 of the address bytes; empty when no digest could be made.
std::string image_name_of(std::string_view address);

// The digest an image name spells: none unless `name` is 64 lower-case hex
// characters.
std::optional<ImageDigest> image_digest_of_name(std::string_view name);

// The address the catalogue serves under an image name; null when none.
const std::string* find_catalog_image(const Catalog& catalog, std::string_view name);

// Reads one image {url, width, height}: none unless "url" is a string that
// `url_check` accepts. An accepted address goes into `images` under the
// digest of its image name (SHA-256 of the address) at once; the page's "url"
// is `asset_url` of the name.
std::optional<json::JsonValue> read_catalog_image(const json::JsonValue* value, const UrlCheck& url_check,
                                                  const AssetUrlMaker& asset_url, CatalogImages& images);

// What the engine changes in the normalised document before it is written;
// each part may be left empty.
struct CatalogShaping {
    // Each listed game's object, before it is written.
    std::function<void(json::JsonValue& game)> game;
    // The document's members but "games", once every listed game is read.
    std::function<void(json::JsonValue::Object& members)> members;
    // The game objects written after the listed ones, asked for once these are read.
    std::function<json::JsonValue::Array(const Catalog& listed)> added_games;
};

// The catalogue from a document body (already checked as UTF-8). None, the
// whole document refused, only when the body is not JSON or its "schema" is
// not exactly the unsigned integer 1; every other fault drops one element or
// puts a default in place of one member, without a message. Each game is
// read, shaped and written as soon as its text is read: the list is never
// held whole as values.
std::optional<Catalog> parse_catalog(std::string_view body, const UrlCheck& url_check, const AssetUrlMaker& asset_url,
                                     const CatalogShaping& shaping = {});

// The document as a shared value (null without a document).
json::JsonValue catalog_document_value(const Catalog& catalog);

// The number of game objects in the document, and the text of one of them.
std::size_t catalog_game_count(const Catalog& catalog);
std::string_view catalog_game_text(const Catalog& catalog, std::size_t index);

// The document read back as values, for checks and tools: the engine itself
// never needs it.
json::JsonValue read_catalog_document(const Catalog& catalog);

}  // namespace korvendil::engine
