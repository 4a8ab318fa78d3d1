// The downloaded archive's proof: it is opened once, its size checked against
// the manifest and its SHA-256 computed through that descriptor, which is
// then the one indexed and unpacked, so the bytes proved are the bytes
// unpacked even if the file is replaced meanwhile.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "engine/install/pipeline_download.hpp"
#include "engine/task_progress.hpp"
#include "errors/result.hpp"
#include "fsutil/fd.hpp"

namespace korvendil::engine {

// The archive open for reading once its size and digest match `size` and
// `sha256` (lower-case hex); none when a cancel request stopped the digest.
// When the download hashed every byte (`written`: as it wrote them, a resumed
// part's first bytes read back from it) and the descriptor opened is that
// same file, its digest is used; else the archive is read again through the
// descriptor.
// A file that cannot be opened or read fails with the context "lecture de
// l'archive"; another size or digest fails with hash_mismatch "l'archive
// téléchargée ne correspond pas à son empreinte signée". The caller deletes
// the partial download on hash_mismatch.
Result<std::optional<fsutil::UniqueFd>> open_verified_archive(const std::filesystem::path& part, std::uint64_t size,
                                                               std::string_view sha256, const TaskControl& control,
                                                               const std::optional<WrittenArchive>& written = std::nullopt);

}  // namespace korvendil::engine
