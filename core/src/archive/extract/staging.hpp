// Creation inside the staging folder, anchored on open folder descriptors:
// every folder and file is reached from the staging folder's own descriptor,
// one segment at a time, and a segment that is a symbolic link (or anything
// but a folder) is refused instead of followed. A folder swapped for a link
// while an archive is unpacked therefore cannot send a later file elsewhere.
// (A folder moved away whole while one of its files is being written keeps
// receiving that file: the open descriptor follows the folder. Only someone
// who can already write in the staging folder can do that.)
#pragma once

#include <filesystem>
#include <string_view>

#include "errors/io_error.hpp"
#include "errors/result.hpp"
#include "fsutil/fd.hpp"

namespace korvendil::archive::extract {

using fsutil::UniqueFd;

// The archive_unsafe error "{message} : « {entry_path} »".
CoreError unsafe_entry_error(std::string_view message, std::string_view entry_path);

// The I/O error of a listing, creation, write or flush in the staging folder,
// with the context "écriture d'un fichier extrait" (disk_space for a full disk).
CoreError extract_write_error(const errors::IoError& error);

// The staging path with each '/'-separated segment of the entry path appended,
// when it lies below the staging folder; else archive_unsafe "chemin hors du
// dossier provisoire".
Result<std::filesystem::path> staging_target_path(const std::filesystem::path& staging, std::string_view entry_path);

// Opens the staging folder, which must be a folder in itself (not a link to
// one, whatever the spelling: "link/" and "link/." name the link too) and
// hold nothing at all, not even a hidden file. A real folder that
// cannot be opened or listed is an I/O error, not a refusal.
Result<UniqueFd> open_empty_staging(const std::filesystem::path& staging);

// Creates the entry's folder (not its parents, which must already be real
// folders) with 0777 less the umask, and checks that what now stands there is
// that folder. Something already there is a collision.
Result<> create_staging_folder(int staging_fd, std::string_view entry_path);

// Creates the entry's file, new only and for writing, with 0666 less the umask.
// Something already there, a link included, is a collision.
Result<UniqueFd> create_staging_file(int staging_fd, std::string_view entry_path);

}  // namespace korvendil::archive::extract
