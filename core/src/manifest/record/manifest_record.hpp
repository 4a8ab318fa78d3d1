// One signed release as its manifest describes it. A plain record in a module
// of its own, below both the manifest reader (manifest/manifest.hpp) and the
// platform checks, so that neither depends on the other. Its types keep the
// manifest's namespace: they are the manifest's own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvendil::manifest {

struct ArchiveFacts {
    std::string filename;  // the release archive's file name
    std::uint64_t size = 0;  // bytes of the whole archive file
    std::string sha256;    // 64 lower-case hex digits of the whole archive file

    friend bool operator==(const ArchiveFacts&, const ArchiveFacts&) = default;
};

struct Manifest {
    std::string release_id;  // 26 upper-case Crockford base-32 characters
    std::string game_id;
    std::string platform;  // a known platform id ("linux-x64", ...)
    std::string version;
    std::uint64_t revision = 0;  // anti-rollback counter, never 0
    std::string executable;      // '/'-separated path of the program inside the archive
    std::uint64_t unpacked_size = 0;
    std::uint64_t file_count = 0;
    std::string created_at;  // YYYY-MM-DDTHH:MM:SSZ
    std::string key_id;      // the signing key's identifier
    ArchiveFacts archive;
    std::optional<std::string> min_launcher_version;  // none: any launcher may install it

    friend bool operator==(const Manifest&, const Manifest&) = default;
};

}  // namespace korvendil::manifest
