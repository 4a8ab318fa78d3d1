// Phases E and F of the index: the rules each entry must pass, and the
// case-insensitive registry of all accepted paths.
#include <fmt/format.h>

#include <unordered_set>

#include "archive/names/entry_name.hpp"
#include "archive/zip/display_name.hpp"
#include "archive/zip/path_registry.hpp"
#include "archive/zip/zip_index.hpp"
#include "archive/zip/zip_records.hpp"
#include "text/utf8.hpp"

namespace korvendil::archive::zip {
namespace {

// Type bits of a Unix mode, once the mode has been shifted down from the upper half of the
// external attributes.
constexpr std::uint32_t kTypeMask = 0xF000;
constexpr std::uint32_t kTypeFolder = 0x4000;
constexpr std::uint32_t kTypeRegular = 0x8000;

std::unexpected<CoreError> unsafe(std::string message) {
    return fail(ErrorKind::archive_unsafe, std::move(message));
}

bool has_non_ascii(std::string_view name) {
    for (const char c : name) {
        // Where char is signed, bytes from 0x80 up are negative and would fail the comparison
        // without the cast.
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
}

}  // namespace

// Stops at the first refusal. Each accepted entry keeps a pointer into entries, which must
// therefore outlive the result and stay unmodified. The sizes are added to total as it stands, so
// the caller passes it in as zero; after a failure it may hold a partial sum.
Result<std::vector<AcceptedEntry>> apply_entry_rules(const std::vector<RawEntry>& entries,
                                                     std::uint64_t& total) {
    std::vector<AcceptedEntry> accepted;
    accepted.reserve(entries.size());
    // Views of the names held in entries, so nothing is copied.
    std::unordered_set<std::string_view> raw_names;
    raw_names.reserve(entries.size());
    for (const RawEntry& entry : entries) {
        // Only a refusal needs the name as shown.
        const auto shown = [&entry] { return display_entry_name(entry.name); };
        if (entry.flags & kFlagsEncrypted) return unsafe(fmt::format("entrée chiffrée : « {} »", shown()));
        if (entry.flags & kFlagPatch) return unsafe(fmt::format("entrée de type « correctif » : « {} »", shown()));
        if (entry.method != kMethodStored && entry.method != kMethodDeflated) {
            return unsafe(fmt::format("méthode de compression {} non admise : « {} »", entry.method, shown()));
        }
        // Catches names equal byte for byte. "a" and "A", or "a" and "a/", pass here and are left
        // to register_entry_paths.
        if (!raw_names.insert(entry.name).second) {
            return unsafe(fmt::format("deux entrées portent le même nom : « {} »", shown()));
        }
        const bool ascii = !has_non_ascii(entry.name);
        if (!ascii && !text::is_valid_utf8(entry.name)) {
            return unsafe(fmt::format("nom qui n'est pas de l'UTF-8 valide : « {} »", shown()));
        }
        // Without the flag the encoding of other bytes is not declared as UTF-8, even if they
        // happen to decode; plain ASCII reads the same either way.
        if (!(entry.flags & kFlagUtf8) && !ascii) {
            return unsafe(fmt::format("nom non ASCII sans le drapeau UTF-8 : « {} »", shown()));
        }
        auto name = names::check_entry_name(entry.name);
        if (!name) return unsafe(fmt::format("nom refusé ({}) : « {} »", name.error(), shown()));

        const std::uint32_t type = (entry.external_attributes >> 16) & kTypeMask;
        // The type bits count only for a Unix host. Attributes 0x81A40000 give 0x81A4, then
        // 0x8000, a regular file; a mode of 0xA1FF gives 0xA000, a symbolic link, and is refused.
        // Without a type, the name alone decides.
        const bool unix_typed = entry.host == kHostUnix && type != 0;
        bool is_folder = name->is_folder;
        if (unix_typed) {
            if (type == kTypeFolder) {
                // The mode can make a folder of an entry whose name has no trailing slash.
                is_folder = true;
            } else if (type == kTypeRegular) {
                if (name->is_folder) {
                    return unsafe(fmt::format("fichier dont le nom finit par une barre : « {} »", shown()));
                }
            } else {
                return unsafe(fmt::format("lien symbolique ou fichier spécial : « {} »", shown()));
            }
        }
        if (is_folder && entry.unpacked_size != 0) {
            return unsafe(fmt::format("dossier avec un contenu : « {} »", shown()));
        }
        if (!is_folder) {
            // Stored data is not transformed, so both sizes must be equal.
            if (entry.method == kMethodStored && entry.compressed_size != entry.unpacked_size) {
                return fail(ErrorKind::archive_corrupt,
                            fmt::format("tailles incohérentes pour une entrée non compressée : « {} »", shown()));
            }
            // With 30 GiB already counted, an entry of 3 GiB is refused. The overflow test comes
            // first, as a wrapped total could look small.
            if (__builtin_add_overflow(total, entry.unpacked_size, &total) || total > kMaxTotalUnpacked) {
                return unsafe("taille décompressée totale supérieure à 32 Gio");
            }
        }
        accepted.push_back({&entry, std::move(name->path), is_folder, unix_typed && type == kTypeRegular});
    }
    return accepted;
}

// Works on the checked paths, not the raw names, with one registry for the whole archive so that
// entries far apart can still collide.
Result<> register_entry_paths(const std::vector<AcceptedEntry>& entries) {
    PathRegistry registry;
    // Leaves room for parent folders as well; the factor is an estimate, and the map grows if it
    // is too low.
    registry.by_key.reserve(entries.size() * 2);
    for (const AcceptedEntry& entry : entries) {
        auto registered =
            register_entry_path(registry, entry.path, entry.is_folder ? PathKind::folder : PathKind::file);
        if (!registered) return unsafe(std::move(registered).error());
    }
    return {};
}

}  // namespace korvendil::archive::zip
