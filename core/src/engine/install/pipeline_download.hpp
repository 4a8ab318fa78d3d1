// The release archive's download into Downloads/<release_id>.zip.part, with
// resume through the part's length and the entity tag kept in its sidecar
// (.zip.meta), six attempts with waits between them, and pause and cancel
// requests seen at every piece of the body and every half-second of a wait.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/catalog.hpp"
#include "engine/task_progress.hpp"
#include "engine/time.hpp"
#include "errors/result.hpp"
#include "fsutil/fd.hpp"
#include "engine/install/pipeline_stream_digest.hpp"
#include "fsutil/sha256.hpp"
#include "net/http_client.hpp"

namespace korvendil::engine {

class Engine;

inline constexpr int kDownloadAttempts = 6;
inline constexpr std::uint64_t kDownloadSpaceMargin = 67108864;  // 64 MiB
inline constexpr std::chrono::milliseconds kRetryStep{500};
inline constexpr std::chrono::milliseconds kSampleInterval{500};

// The digest of a whole part written by this run, and which file received it.
struct WrittenArchive {
    fsutil::Sha256Digest sha256{};
    dev_t device = 0;
    ino_t inode = 0;
};

// What one download request shares with its two callbacks.
struct DownloadState {
    Engine& engine;
    std::string game_id;
    std::uint64_t offset = 0;    // the resume offset asked for
    std::uint64_t written = 0;   // where the partial file has reached
    std::uint64_t expected = 0;  // the manifest's archive size
    fsutil::UniqueFd part;       // the partial file, open for writing
    std::filesystem::path meta;  // its sidecar
    MonoTime sample_at{};        // the last speed sample: when, and `written` then
    std::uint64_t sample_written = 0;
    SharedTaskControl control;
    bool stopped = false;  // the chunk callback stopped the body on a request
    StreamDigest* digest = nullptr;  // follows the bytes written, when given
    std::uint64_t writeback_from = 0;  // bytes before this were handed to the disk
};

// A resumed part's first bytes are read back in pieces of this size to
// rebuild the digest, so the archive is not read again once complete.
inline constexpr std::size_t kPartPrefixChunk = 256u << 10;

// The part is flushed after each attempt; its bytes are handed to the disk
// every few mebibytes as they come, so that the flush waits for little.
inline constexpr std::uint64_t kPartWritebackStep = 8u << 20;

// The head of the response: 200 restarts the file from byte 0, 206 must
// start at `offset`; 404 and 410 fail with server "l'archive n'est plus
// disponible sur le serveur", any other status with server "réponse
// inattendue du serveur (N)". An accepted head rewrites the sidecar.
Result<void> on_download_head(DownloadState& state, const net::DownloadHead& head);

// One piece of the body: refused (hash_mismatch) when it would pass the
// announced size, else written and reported. False once a pause or cancel
// request is seen.
Result<bool> on_download_chunk(DownloadState& state, std::string_view bytes);

// The sidecar's entity tag: the string "etag" of its JSON, none when the file
// is missing or unreadable, has no such string, or the text holds a byte that
// no header value may carry.
std::optional<std::string> read_sidecar_etag(const std::filesystem::path& meta);

// What the next attempt would keep of a partial download.
struct KeptDownload {
    std::uint64_t bytes = 0;  // the part's length (0 when it is missing)
    std::uint64_t size = 0;   // the archive size the sidecar announces
};

// The part's kept bytes when its sidecar matches it: the sidecar gives an
// entity tag (as `read_sidecar_etag` reads it) and an archive size that the
// part does not pass; none otherwise.
std::optional<KeptDownload> kept_partial_download(const std::filesystem::path& part,
                                                  const std::filesystem::path& meta);

// Where the next attempt resumes: the part's length, or 0 when the part is
// longer than the archive or has no entity tag to confirm it with.
std::uint64_t resume_offset(std::uint64_t part_size, std::uint64_t expected, bool has_etag);

// True when `free` bytes hold the rest of the archive and the margin.
bool download_space_ok(std::uint64_t free, std::uint64_t expected, std::uint64_t offset);

// The wait after failed attempt `attempt` (1 to 5): 4, 8, 16, 32, 32 s.
std::chrono::milliseconds retry_delay(int attempt);

enum class DownloadEnd : std::uint8_t { complete, paused, cancelled };

struct DownloadResult {
    DownloadEnd end = DownloadEnd::complete;
    // Complete, and every byte of the part was hashed by this run: as it was
    // written, or read back once from a part resumed.
    std::optional<WrittenArchive> written;
};

// Steps the download from the part's current state to the whole archive
// (`expected` bytes at `url`), reporting to the engine's running task. The
// folders must exist. Complete also when the part was already whole.
Result<DownloadResult> download_release(Engine& engine, std::string_view game_id, std::string_view url,
                                        const std::filesystem::path& part, std::uint64_t expected,
                                        const SharedTaskControl& control);

}  // namespace korvendil::engine
