// The page the launcher embeds: the folder named by the build setting
// KV_PAGE_DIR (the built page once it exists; a placeholder page until then),
// turned into an asset table at build time.
#pragma once

#include "main/platform/asset_table.hpp"

namespace korvendil::main {

const platform::AssetTable& embedded_page_assets();

}  // namespace korvendil::main
