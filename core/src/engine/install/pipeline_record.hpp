// The end of a successful run: the install record (installs/<game_id>.json,
// every extracted file with its size and digest) and the game's entry in
// library.json, then the trash, the journal and the partial download go.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "archive/extract/extract.hpp"
#include "engine/catalog.hpp"
#include "engine/install/pipeline_swap.hpp"
#include "errors/result.hpp"
#include "json/json.hpp"
#include "manifest/record/manifest_record.hpp"

namespace korvendil::engine {

class Engine;

// One [path, size, sha256] array per file, in extraction order.
json::JsonValue files_json(std::span<const archive::extract::ExtractedFile> files);

// {"release_id", "files"}: the install record.
json::JsonValue install_record_json(std::string_view release_id, std::span<const archive::extract::ExtractedFile> files);

// Writes the install record and the library entry of the swapped-in release
// and returns the unpacked size. When either write fails, the swap is undone,
// the game's previous install record is put back, and the library (in memory
// and on disk) still names the previous version.
Result<std::uint64_t> record_install(Engine& engine, const manifest::Manifest& manifest, const CatalogRelease& release,
                                     const std::filesystem::path& root, const SwapDone& swap,
                                     std::span<const archive::extract::ExtractedFile> files);

}  // namespace korvendil::engine
