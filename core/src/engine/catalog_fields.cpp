// The small readers of the catalogue's members: addresses, slugs, numbers,
// localized texts and images.
#include <algorithm>
#include <type_traits>

#include <openssl/evp.h>

#include "engine/catalog.hpp"
#include "engine/internal/catalog_images.hpp"
#include "engine/internal/catalog_text.hpp"
#include "fsutil/sha256.hpp"

namespace korvendil::engine {

using json::JsonValue;

// The '/' after the prefix stops a longer host name from passing as the origin: with prefix "svc",
// "svc/img" passes, while "svcx/img" and "svc" alone fail. The prefix must not end in '/' itself,
// or only addresses with a second slash there would match. The size test comes first and keeps the
// index in range.
bool url_under_origin(std::string_view prefix, std::string_view address) {
    return address.size() > prefix.size() && address.starts_with(prefix) && address[prefix.size()] == '/';
}

UrlCheck catalog_url_check(const EngineConfig& config) {
    // The base address is copied into the closure, so the check may outlive `config`.
    return [base = config.base_url](std::string_view address) { return url_under_origin(base, address); };
}

bool check_slug(std::string_view text) {
    // Tested first because `front` and `back` need a non-empty text. Hyphens are allowed inside
    // only: "a-1" and "a--1" pass, "-a", "a-" and "A1" do not.
    if (text.empty() || text.size() > 48) return false;
    auto letter_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    if (!letter_or_digit(text.front()) || !letter_or_digit(text.back())) return false;
    return std::all_of(text.begin(), text.end(), [&](char c) { return letter_or_digit(c) || c == '-'; });
}

std::vector<std::uint64_t> json_u64_list(const JsonValue::Array& elements) {
    std::vector<std::uint64_t> numbers;
    // Elements that are not unsigned integers are skipped, so the result may be shorter and its
    // positions need not match those of the array. Order and duplicates are kept.
    for (const JsonValue& element : elements)
        if (const auto* number = element.as_uint()) numbers.push_back(*number);
    return numbers;
}

std::optional<JsonValue> read_localized_text(const JsonValue* value) { return internal::localized_text_of(value); }

JsonValue read_optional_localized_text(const JsonValue* value) {
    auto text = read_localized_text(value);
    return text ? std::move(*text) : json::json_null();
}

namespace {

// One digest context per thread, started afresh for each address: a catalogue
// names tens of thousands of images, and making a context for each was a
// visible part of reading one.
class AddressDigest {
public:
    // Creation may return null; `digest_of` tests for it, and freeing null does nothing.
    AddressDigest() : context_(EVP_MD_CTX_new()) {}
    ~AddressDigest() { EVP_MD_CTX_free(context_); }
    // A copy would hold the same context pointer and free it a second time.
    AddressDigest(const AddressDigest&) = delete;
    AddressDigest& operator=(const AddressDigest&) = delete;

    // The SHA-256 of `bytes`; none when the library fails.
    std::optional<fsutil::Sha256Digest> digest_of(std::string_view bytes) {
        static const EVP_MD* const method = fetch_sha256();
        fsutil::Sha256Digest digest{};
        unsigned int length = 0;
        // Initialising again discards whatever an earlier address left in the context, even one
        // whose digest failed halfway. The length is compared so that a result of another size is
        // never taken for a full digest.
        if (context_ == nullptr || method == nullptr || EVP_DigestInit_ex(context_, method, nullptr) != 1 ||
            EVP_DigestUpdate(context_, bytes.data(), bytes.size()) != 1 ||
            EVP_DigestFinal_ex(context_, digest.data(), &length) != 1 || length != digest.size()) {
            return std::nullopt;
        }
        return digest;
    }

private:
    // Looked up once per process rather than at every start of a digest.
    static const EVP_MD* fetch_sha256() {
        // A method fetched explicitly spares OpenSSL the lookup at each initialisation. If the
        // fetch fails, the built-in method is used.
        const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        return fetched ? fetched : EVP_sha256();
    }

    EVP_MD_CTX* context_;
};

}  // namespace

namespace {

std::optional<ImageDigest> address_digest(std::string_view address) {
    // Each thread has its own context, so no lock is needed while hashing.
    thread_local AddressDigest digest;
    return digest.digest_of(address);
}

// Capitals give -1 like other foreign characters, so each digest has a single accepted spelling.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string image_name_of(std::string_view address) {
    auto digest = address_digest(address);
    // An empty name signals that hashing failed; `image_digest_of_name` refuses it by its length.
    return digest ? fsutil::hex_digest(*digest) : std::string();
}

std::optional<ImageDigest> image_digest_of_name(std::string_view name) {
    ImageDigest digest{};
    // Two characters per byte: a 32-byte SHA-256 needs exactly 64. This also keeps the index 2 * i
    // + 1 in range.
    if (name.size() != digest.size() * 2) return std::nullopt;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = hex_value(name[2 * i]);
        const int low = hex_value(name[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // For the pair "a7": 10 * 16 + 7 = 167.
        digest[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return digest;
}

const std::string* find_catalog_image(const Catalog& catalog, std::string_view name) {
    auto digest = image_digest_of_name(name);
    if (!digest) return nullptr;
    auto found = catalog.images.find(*digest);
    // The pointer leads into `catalog.images`, so it is valid only while the catalogue lives and
    // that entry stays.
    return found == catalog.images.end() ? nullptr : &found->second;
}

namespace {

std::uint64_t uint_or_zero(const JsonValue& value, std::string_view key) {
    return json::get_json_uint(value, key).value_or(0);
}

}  // namespace

namespace {

// One image; with a mutable value its address is moved out rather than copied.
template <typename Value>
std::optional<JsonValue> read_image(Value* value, const UrlCheck& url_check, const AssetUrlMaker& asset_url,
                                    CatalogImages& images) {
    if (!value) return std::nullopt;
    // The cast gives the field the constness of `Value`: writable for a mutable image, still const
    // for a const one.
    auto* url = const_cast<Value*>(json::get_json_field(*value, "url"));
    auto* address = url ? url->template get_if<JsonValue::String>() : nullptr;
    if (!address || !url_check(*address)) return std::nullopt;
    // The digest is taken before the address is moved into `images`, since a moved-from string no
    // longer holds it. The page gets an address made from the digest, and `images` maps that
    // digest back to the real one.
    auto digest = address_digest(*address);
    // Without a digest there is no name the image scheme could serve.
    if (!digest) return std::nullopt;
    JsonValue::Object image;
    image.reserve(3);
    image.push_back({"url", json::make_json_string(asset_url(fsutil::hex_digest(*digest)))});
    image.push_back({"width", json::json_uint(uint_or_zero(*value, "width"))});
    image.push_back({"height", json::json_uint(uint_or_zero(*value, "height"))});
    // An address met twice has the same digest and leaves a single entry.
    if constexpr (std::is_const_v<Value>) images.insert_or_assign(*digest, std::string(*address));
    else images.insert_or_assign(*digest, std::move(*address));
    return JsonValue{std::move(image)};
}

}  // namespace

std::optional<JsonValue> read_catalog_image(const JsonValue* value, const UrlCheck& url_check,
                                            const AssetUrlMaker& asset_url, CatalogImages& images) {
    return read_image(value, url_check, asset_url, images);
}

std::optional<JsonValue> internal::take_catalog_image(JsonValue* value, const UrlCheck& url_check,
                                                      const AssetUrlMaker& asset_url, CatalogImages& images) {
    // The mutable pointer selects the moving variant: on success the "url" string in `value` has
    // been moved from and must not be read again.
    return read_image(value, url_check, asset_url, images);
}

JsonValue catalog_document_value(const Catalog& catalog) {
    if (!catalog.document.text) return json::json_null();
    return json::json_verbatim(catalog.document.text);
}

std::size_t catalog_game_count(const Catalog& catalog) { return catalog.document.games.size(); }

std::string_view catalog_game_text(const Catalog& catalog, std::size_t index) {
    // `at` throws for an index past the last game. The span counts bytes in this very text, and
    // the view returned is valid while that text lives.
    const CatalogSpan& span = catalog.document.games.at(index);
    return std::string_view(*catalog.document.text).substr(span.offset, span.length);
}

JsonValue read_catalog_document(const Catalog& catalog) {
    if (!catalog.document.text) return json::json_null();
    // Parses the whole text at each call. A text that does not parse gives null, just like a
    // missing one.
    auto value = json::parse_json(*catalog.document.text);
    return value ? std::move(*value) : json::json_null();
}

}  // namespace korvendil::engine
