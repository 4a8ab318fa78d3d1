// The small readers of the catalogue's members: addresses, slugs, numbers,
// localized texts and images.
#include <algorithm>
#include <span>

#include "engine/catalog.hpp"
#include "engine/internal/catalog_text.hpp"
#include "fsutil/sha256.hpp"

namespace korvendil::engine {

using json::JsonValue;

bool url_under_origin(std::string_view prefix, std::string_view address) {
    return address.size() > prefix.size() && address.starts_with(prefix) && address[prefix.size()] == '/';
}

UrlCheck catalog_url_check(const EngineConfig& config) {
    return [base = config.base_url](std::string_view address) { return url_under_origin(base, address); };
}

bool check_slug(std::string_view text) {
    if (text.empty() || text.size() > 48) return false;
    auto letter_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    if (!letter_or_digit(text.front()) || !letter_or_digit(text.back())) return false;
    return std::all_of(text.begin(), text.end(), [&](char c) { return letter_or_digit(c) || c == '-'; });
}

std::vector<std::uint64_t> json_u64_list(const JsonValue::Array& elements) {
    std::vector<std::uint64_t> numbers;
    for (const JsonValue& element : elements)
        if (const auto* number = element.as_uint()) numbers.push_back(*number);
    return numbers;
}

std::optional<JsonValue> read_localized_text(const JsonValue* value) { return internal::localized_text_of(value); }

JsonValue read_optional_localized_text(const JsonValue* value) {
    auto text = read_localized_text(value);
    return text ? std::move(*text) : json::json_null();
}

std::string image_name_of(std::string_view address) {
    fsutil::Sha256 digest;
    digest.update(std::span(reinterpret_cast<const std::uint8_t*>(address.data()), address.size()));
    auto result = digest.finish();
    return result ? fsutil::hex_digest(*result) : std::string{};
}

namespace {

std::uint64_t uint_or_zero(const JsonValue& value, std::string_view key) {
    return json::get_json_uint(value, key).value_or(0);
}

}  // namespace

std::optional<JsonValue> read_catalog_image(const JsonValue* value, const UrlCheck& url_check,
                                            const AssetUrlMaker& asset_url,
                                            std::unordered_map<std::string, std::string>& images) {
    if (!value) return std::nullopt;
    auto address = json::get_json_str(*value, "url");
    if (!address || !url_check(*address)) return std::nullopt;
    std::string name = image_name_of(*address);
    // Without a digest there is no name the image scheme could serve.
    if (name.empty()) return std::nullopt;
    JsonValue::Object image;
    image.reserve(3);
    image.push_back({"url", json::make_json_string(asset_url(name))});
    image.push_back({"width", json::json_uint(uint_or_zero(*value, "width"))});
    image.push_back({"height", json::json_uint(uint_or_zero(*value, "height"))});
    images.insert_or_assign(std::move(name), std::string(*address));
    return JsonValue{std::move(image)};
}

const JsonValue::Array* catalog_games(const Catalog& catalog) {
    const JsonValue* games = json::get_json_field(catalog.document, "games");
    return games ? games->as_array() : nullptr;
}

}  // namespace korvendil::engine
