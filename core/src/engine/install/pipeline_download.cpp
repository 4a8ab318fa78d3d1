/*
 * Fetches an archive into its part file over several attempts and continues from the bytes already
 * there when it can. Each attempt reads the ETag from the sidecar, picks an offset and sends a
 * request whose head and chunks come back through on_download_head and on_download_chunk, sharing
 * one DownloadState. The running digest lives in Attempts, outside that state, so a retry can
 * carry on hashing. If it covers the whole file at the end, verification need not read the archive
 * again.
 */
#include "engine/install/pipeline_download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "engine/engine.hpp"
#include "engine/game_view.hpp"
#include "engine/tasks.hpp"
#include "fsutil/atomic_write.hpp"
#include "fsutil/remove.hpp"
#include "fsutil/volume.hpp"
#include "json/json.hpp"
#include "net/response_headers.hpp"

namespace korvendil::engine {

namespace {

constexpr std::uint64_t kSidecarLimit = 4096;

CoreError part_file_error(const errors::IoError& error) { return errors::wrap_io_error("fichier de téléchargement", error); }

// Cuts the part to `size` bytes and puts its position there.
IoResult<void> cut_part(int fd, std::uint64_t size) {
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return last_io_error();
    // ftruncate leaves the file position where it was; without the seek, writing after a cut from
    // 300 bytes to 0 would start at 300 and leave a hole of zeros.
    if (::lseek(fd, static_cast<off_t>(size), SEEK_SET) < 0) return last_io_error();
    return {};
}

// A null ETag records that the server gave none, in which case a later attempt starts from zero.
void write_sidecar(const std::filesystem::path& meta, const std::optional<std::string>& etag, std::uint64_t size) {
    auto sidecar = json::make_json_object({
        {"etag", etag ? json::make_json_string(*etag) : json::json_null()},
        {"size", json::json_uint(size)},
    });
    (void)fsutil::write_file_atomic(meta, json::to_json_text(sidecar));
}

// A missing file and one that is not regular both count as 0, the same as an empty part.
std::uint64_t file_length(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

// The sidecar's JSON; none when it is missing, too long or not JSON.
std::optional<json::JsonValue> read_sidecar(const std::filesystem::path& meta) {
    std::ifstream in(meta, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    // The extra byte tells a sidecar of exactly 4096 bytes, which is accepted, from a longer one,
    // without loading the rest of it.
    text.resize(kSidecarLimit + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kSidecarLimit) return std::nullopt;
    auto sidecar = json::parse_json_bytes(text);
    if (!sidecar) return std::nullopt;
    return std::move(*sidecar);
}

std::optional<std::string> etag_of(const json::JsonValue& sidecar) {
    auto etag = json::copy_json_str(sidecar, "etag");
    if (!etag) return std::nullopt;
    // Sent back as If-Range: only a text the transport would itself accept as an ETag.
    return net::read_etag_header({{"ETag", std::move(*etag)}});
}

// Adds to the counters rather than setting them: chunks bring bytes and no time, the end of the
// run brings time and no bytes. It takes the engine lock itself, and a missing entry is skipped.
void add_to_progress(Engine& engine, std::string_view game_id, std::uint64_t transferred, std::uint64_t download_ms) {
    auto state = engine.lock();
    auto found = state->progress.find(std::string(game_id));
    if (found == state->progress.end()) return;
    found->second.transferred += transferred;
    found->second.download_ms += download_ms;
}

// Nothing depends on it: the flush after the attempt reports nothing either.
void start_early_writeback(DownloadState& state) {
    // This asks the kernel to start writing the new range without waiting for it, which leaves
    // less for the fsync at the end of the attempt.
    if (state.written < state.writeback_from + kPartWritebackStep) return;
    ::sync_file_range(state.part.get(), static_cast<off_t>(state.writeback_from),
                      static_cast<off_t>(state.written - state.writeback_from), SYNC_FILE_RANGE_WRITE);
    state.writeback_from = state.written;
}

// Here retry covers both a network error and a body that ended short; other errors leave through
// the result instead.
enum class Attempt : std::uint8_t { complete, stopped, retry };

// Starts the digest again from the part's first `size` bytes, read back from
// the disk. A failed read, or a pause or cancel request meanwhile, leaves no
// digest: the request then goes out as it would have, its first piece sees
// the request, and a complete archive is read again once.
void hash_part_prefix(int fd, std::uint64_t size, StreamDigest& digest, const SharedTaskControl& control) {
    digest.restart();
    // With a size of 0 the buffer is empty and the loop does not run, leaving a fresh digest.
    std::string buffer(static_cast<std::size_t>(std::min<std::uint64_t>(kPartPrefixChunk, size)), '\0');
    for (std::uint64_t at = 0; at < size;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - at));
        auto got = fsutil::pread_full(fd, buffer.data(), want, static_cast<off_t>(at));
        if (control->load() != kTaskRun || !got || *got != want) {
            digest.give_up();
            return;
        }
        digest.add(std::string_view(buffer.data(), want));
        at += want;
    }
}

struct Attempts {
    StreamDigest digest;
    std::optional<WrittenArchive> file;  // the part's identity, once an attempt wrote to it
};

// One request at most. Disk space, file and server errors end the whole download, while a lost
// connection returns retry and keeps what was written.
Result<Attempt> run_attempt(Engine& engine, std::string_view game_id, std::string_view url,
                            const std::filesystem::path& part, const std::filesystem::path& meta,
                            std::uint64_t expected, const SharedTaskControl& control, Attempts& attempts) {
    const auto etag = read_sidecar_etag(meta);
    const std::uint64_t offset = resume_offset(file_length(part), expected, etag.has_value());
    // A part that is already full needs no request. If an earlier run wrote it, the digest here
    // does not cover it and verification reads the file.
    if (offset == expected) return Attempt::complete;

    auto free = fsutil::volume_free_bytes(part.parent_path());
    // If the free space cannot be read, the download goes ahead and a full disk is caught when
    // writing.
    if (free && !download_space_ok(*free, expected, offset)) {
        return fail(ErrorKind::disk_space, "espace disque insuffisant pour télécharger le jeu");
    }
    set_task_phase(engine, game_id, kPhaseDownloading, offset, expected);

    // Read and write: a resumed part's first bytes are read back once, through
    // this very descriptor, to rebuild the digest.
    auto opened = fsutil::open_fd(part.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (!opened) return fail(part_file_error(opened.error()));
    // Also clears a part that cannot be continued, as its offset is then 0.
    if (auto cut = cut_part(opened->get(), offset); !cut) return fail(part_file_error(cut.error()));
    // After a break at 300 bytes the next attempt has offset 300 and 300 bytes hashed, so nothing
    // is read back. A new run has hashed 0 and must first read those 300.
    if (attempts.digest.hashed() != offset || !attempts.digest.usable()) {
        hash_part_prefix(opened->get(), offset, attempts.digest, control);
    }

    DownloadState state{.engine = engine,
                        .game_id = std::string(game_id),
                        .offset = offset,
                        .written = offset,
                        .expected = expected,
                        .part = std::move(*opened),
                        .meta = meta,
                        .sample_at = engine.time.mono(),
                        .sample_written = offset,
                        .control = control,
                        .stopped = false,
                        .digest = &attempts.digest,
                        .writeback_from = offset};
    struct stat info {};
    // Identity is taken from the open descriptor, not the path, so it belongs to the file that
    // receives the bytes. The digest field stays empty until written_archive fills it.
    if (::fstat(state.part.get(), &info) == 0) attempts.file = WrittenArchive{{}, info.st_dev, info.st_ino};
    // The callbacks hold references to the local state, which must outlive this call. The ETag
    // goes along so that the server sends the rest only if the archive is unchanged.
    auto request = engine.client->download(
        url, offset, etag ? std::optional<std::string_view>(*etag) : std::nullopt,
        [&state](const net::DownloadHead& head) { return on_download_head(state, head); },
        [&state](std::string_view bytes) { return on_download_chunk(state, bytes); });
    (void)fsutil::fsync_retrying(state.part.get());
    (void)state.part.close();

    if (!request) {
        if (request.error().kind == ErrorKind::network) return Attempt::retry;
        // More bytes than announced make the part worthless, so it goes together with its sidecar
        // and a later run starts from zero. Other failures keep both.
        if (request.error().kind == ErrorKind::hash_mismatch) {
            fsutil::remove_file_quietly(part);
            fsutil::remove_file_quietly(meta);
        }
        return fail(std::move(request).error());
    }
    // Tested before the length: a stop seen on the last chunk still counts as a stop, and the next
    // run can find the part full.
    if (state.stopped) return Attempt::stopped;
    return state.written == expected ? Attempt::complete : Attempt::retry;
}

// Waits before the next attempt in half-second steps; false when a pause or
// cancel request ended the wait.
bool wait_before_retry(Engine& engine, int attempt, const SharedTaskControl& control) {
    // The first retry waits 8 steps. The control is read before each sleep; a request made during
    // the last one is seen by the next attempt's first chunk.
    const auto steps = retry_delay(attempt) / kRetryStep;
    for (std::int64_t step = 0; step < steps; ++step) {
        if (control->load() != kTaskRun) return false;
        engine.time.waiter->sleep_for(kRetryStep);
    }
    return true;
}

// The control is read afresh, so a cancel that follows a pause wins.
DownloadEnd stopped_end(const SharedTaskControl& control) {
    return control->load() == kTaskCancel ? DownloadEnd::cancelled : DownloadEnd::paused;
}

// The part's digest when this run wrote and hashed all of it.
std::optional<WrittenArchive> written_archive(Attempts& attempts, std::uint64_t expected) {
    // A digest that was given up or does not reach the full size yields none, which costs a second
    // read of the archive but does not fail the download.
    if (!attempts.file || attempts.digest.hashed() != expected) return std::nullopt;
    auto digest = attempts.digest.finish();
    if (!digest) return std::nullopt;
    attempts.file->sha256 = *digest;
    return attempts.file;
}

Result<DownloadResult> download_attempts(Engine& engine, std::string_view game_id, std::string_view url,
                                         const std::filesystem::path& part, std::uint64_t expected,
                                         const SharedTaskControl& control) {
    const auto meta = std::filesystem::path(part).replace_extension("meta");
    Attempts attempts;
    // The count covers all attempts of this run and is not reset when one gains bytes. After the
    // last there is no wait, just the network error.
    for (int attempt = 1;; ++attempt) {
        switch (TRY(run_attempt(engine, game_id, url, part, meta, expected, control, attempts))) {
        case Attempt::complete: return DownloadResult{DownloadEnd::complete, written_archive(attempts, expected)};
        case Attempt::stopped: return DownloadResult{stopped_end(control), std::nullopt};
        case Attempt::retry: break;
        }
        if (attempt == kDownloadAttempts) {
            return fail(ErrorKind::network, "la connexion a été interrompue à plusieurs reprises");
        }
        if (!wait_before_retry(engine, attempt, control)) return DownloadResult{stopped_end(control), std::nullopt};
    }
}

}  // namespace

Result<void> on_download_head(DownloadState& state, const net::DownloadHead& head) {
    // A 200 carries the whole archive, even if a range was asked for. The part is emptied first,
    // so the old version's bytes are not mixed with the new one's.
    if (head.status == 200) {
        if (auto cut = cut_part(state.part.get(), 0); !cut) return fail(part_file_error(cut.error()));
        state.written = 0;
        state.writeback_from = 0;
        // A 206 is accepted only if it begins exactly at the offset asked for; any other start
        // would leave a gap or an overlap.
        if (state.digest) state.digest->restart();  // the part starts again
    } else if (head.status == 206 && head.range_start == state.offset) {
        // Continues the part where it stands; the digest follows only what this run hashed.
        if (state.digest && state.digest->hashed() != state.offset) state.digest->give_up();
    } else if (head.status == 404 || head.status == 410) {
        return fail(ErrorKind::server, "l'archive n'est plus disponible sur le serveur");
    } else {
        return fail(ErrorKind::server, fmt::format("réponse inattendue du serveur ({})", head.status));
    }
    // Written before the first body byte, so a transfer cut at any later point can be resumed. It
    // follows the cut, so a new ETag is not stored beside old bytes.
    write_sidecar(state.meta, head.etag, state.expected);
    return {};
}

Result<bool> on_download_chunk(DownloadState& state, std::string_view bytes) {
    // Comparing by subtraction avoids an overflowing sum, and the first test keeps the subtraction
    // from wrapping. With 1000 expected and 900 written, a chunk of 200 fails as 900 > 800.
    if (bytes.size() > state.expected || state.written > state.expected - bytes.size()) {
        return fail(ErrorKind::hash_mismatch, "l'archive reçue dépasse la taille annoncée");
    }
    if (auto wrote = fsutil::write_all(state.part.get(), bytes); !wrote) {
        if (errors::is_disk_full_error(wrote.error())) {
            return fail(ErrorKind::disk_space, "disque plein pendant le téléchargement");
        }
        return fail(errors::wrap_io_error("écriture du téléchargement", wrote.error()));
    }
    state.written += bytes.size();
    if (state.digest) state.digest->add(bytes);
    start_early_writeback(state);
    add_to_progress(state.engine, state.game_id, bytes.size(), 0);

    std::optional<double> sample;
    const MonoTime now = state.engine.time.mono();
    if (now - state.sample_at >= kSampleInterval) {
        const double seconds = std::chrono::duration<double>(now - state.sample_at).count();
        // A restart from zero can put written below the last sample: 100 against 300 counts as no
        // gain instead of wrapping to a huge speed.
        const std::uint64_t gained = state.written > state.sample_written ? state.written - state.sample_written : 0;
        sample = static_cast<double>(gained) / seconds;
        state.sample_at = now;
        state.sample_written = state.written;
    }
    update_task_progress(state.engine, state.game_id, state.written, state.expected, sample);

    // Checked after the chunk is stored, so a pause loses nothing already received. The flag lets
    // run_attempt tell this stop from a short body.
    if (state.control->load() != kTaskRun) {
        state.stopped = true;
        return false;
    }
    return true;
}

std::optional<std::string> read_sidecar_etag(const std::filesystem::path& meta) {
    auto sidecar = read_sidecar(meta);
    return sidecar ? etag_of(*sidecar) : std::nullopt;
}

// Judged by the size in the sidecar, without a manifest. A missing part with a valid sidecar still
// gives a result, with length 0.
std::optional<KeptDownload> kept_partial_download(const std::filesystem::path& part,
                                                  const std::filesystem::path& meta) {
    auto sidecar = read_sidecar(meta);
    if (!sidecar || !etag_of(*sidecar)) return std::nullopt;
    const auto size = json::get_json_uint(*sidecar, "size");
    const std::uint64_t length = file_length(part);
    if (!size || length > *size) return std::nullopt;
    return KeptDownload{length, *size};
}

// With 1000 expected, a part of 300 resumes at 300 if there is an ETag and at 0 if not; a part of
// 1200 starts again at 0.
std::uint64_t resume_offset(std::uint64_t part_size, std::uint64_t expected, bool has_etag) {
    if (part_size > expected || (part_size > 0 && !has_etag)) return 0;
    return part_size;
}

bool download_space_ok(std::uint64_t free, std::uint64_t expected, std::uint64_t offset) {
    // The offset is capped so the subtraction cannot wrap. With 1000 expected and 300 present,
    // free space must hold 700 plus the margin.
    const std::uint64_t rest = expected - std::min(offset, expected);
    return free >= rest && free - rest >= kDownloadSpaceMargin;
}

std::chrono::milliseconds retry_delay(int attempt) {
    // Waits double from 8 steps to 16, 32 and 64, or 4, 8, 16 and 32 seconds; the clamp holds
    // later attempts at 32.
    const int exponent = std::clamp(attempt, 1, 4);
    return kRetryStep * (4 << exponent);
}

Result<DownloadResult> download_release(Engine& engine, std::string_view game_id, std::string_view url,
                                        const std::filesystem::path& part, std::uint64_t expected,
                                        const SharedTaskControl& control) {
    const MonoTime started = engine.time.mono();
    auto end = download_attempts(engine, game_id, url, part, expected, control);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(engine.time.mono() - started);
    // Time is added for failed and stopped runs too, and includes the waits between attempts.
    add_to_progress(engine, game_id, 0, static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed.count(), 0)));
    return end;
}

}  // namespace korvendil::engine
