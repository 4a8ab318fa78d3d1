// Images of a catalogue document the reader owns and may consume.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "engine/catalog.hpp"
#include "json/json.hpp"

namespace korvendil::engine::internal {

// read_catalog_image, with the address moved out of `value` into `images`
// rather than copied.
std::optional<json::JsonValue> take_catalog_image(json::JsonValue* value, const UrlCheck& url_check,
                                                  const AssetUrlMaker& asset_url, CatalogImages& images);

}  // namespace korvendil::engine::internal
