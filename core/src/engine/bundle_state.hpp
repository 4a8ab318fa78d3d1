// The store edition's folder of games shipped with the launcher, as start-up
// reads it once. The Linux shell passes no bundle folder, so the engine holds
// none.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "json/json.hpp"
#include "store/library.hpp"

namespace korvendil::engine {

struct BundleGame {
    store::InstalledGame game;
    std::string release_id;       // of the install record
    json::JsonValue files;        // the install record's file list
};

struct BundleRejection {
    std::string game_id;
    std::string reason;
};

struct BundleState {
    std::filesystem::path folder;
    std::vector<BundleGame> games;
    std::optional<std::string> catalog_text;  // the bundle's catalog.json, when readable
    std::vector<BundleRejection> rejected;
};

}  // namespace korvendil::engine
