// The verified archive unpacked into a fresh staging folder: its index is
// compared with the manifest, the volume must hold the unpacked release, the
// extraction honours cancel requests and reports progress, and the game's
// program is checked and made executable. Every failure leaves no staging
// folder behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "archive/extract/extract.hpp"
#include "archive/zip/zip_index.hpp"
#include "engine/task_progress.hpp"
#include "errors/result.hpp"
#include "manifest/record/manifest_record.hpp"

namespace korvendil::engine {

class Engine;

inline constexpr std::uint64_t kUnpackSpaceMargin = 67108864;  // 64 MiB, beyond a twentieth of the size

// The index when it has the manifest's file count and unpacked size and holds
// the manifest's program; an index error passes through unchanged. Else
// archive_unsafe "nombre de fichiers différent du manifeste (N au lieu de M)",
// archive_unsafe "taille décompressée différente du manifeste (N au lieu de
// M)" or exe_missing "l'exécutable du manifeste est absent de l'archive".
Result<archive::zip::ArchiveIndex> check_archive_against_manifest(Result<archive::zip::ArchiveIndex> index,
                                                                  const manifest::Manifest& manifest);

// True when `free` bytes hold `unpacked` plus a twentieth of it and the margin.
bool unpack_space_ok(std::uint64_t free, std::uint64_t unpacked);

// An unpacked release waiting to be swapped in.
struct Unpacked {
    std::filesystem::path staging;
    std::vector<archive::extract::ExtractedFile> files;
};

// Indexes, checks and unpacks the open archive into
// Games/.staging/<game_id>-<unique name> under `root`, then checks the
// program. None when a cancel request stopped the extraction. An archive
// refused by the index, the comparison or the extractor (unsafe or corrupt)
// also deletes the release's partial download.
Result<std::optional<Unpacked>> unpack_release(Engine& engine, std::string_view game_id, int archive_fd,
                                               const manifest::Manifest& manifest, const std::filesystem::path& root,
                                               const SharedTaskControl& control);

}  // namespace korvendil::engine
