// The type of the volume that holds a folder, as the kernel's mount table
// (/proc/self/mountinfo) tells it, and the volume types a library may not live
// on: network shares, whose files can vanish while a game runs, and optical
// discs, which cannot be written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvendil::engine {

// Where the running process reads its mount table.
inline constexpr const char* kProcessMountTable = "/proc/self/mountinfo";

// A mount point as the table writes it, with each backslash followed by three
// octal digits turned into that byte (taken modulo 256); any other backslash
// stays a backslash.
std::string decode_mount_escapes(std::string_view field);

// The file-system type of the mount that holds `canonical_path` (an absolute
// path with its links resolved) in the mountinfo `table`: the longest mount
// point that is the path or one of its ancestors, compared by whole
// components; among equally long ones the later line. A line without " - "
// or with fewer than five fields ends the search with no type, whatever the
// lines before it matched.
std::optional<std::string> find_mount_fs_type(const std::filesystem::path& canonical_path, std::string_view table);

// The type of the volume holding `folder`: its canonical form looked up in the
// mount table at `mount_table`. None when either cannot be read.
std::optional<std::string> read_mount_fs_type(const std::filesystem::path& folder,
                                              const std::filesystem::path& mount_table);

// "nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "afs", "ceph", "glusterfs",
// "davfs", "fuse.sshfs", "fuse.rclone", "fuse.davfs2", "fuse.s3fs"; exact.
bool is_network_fs_type(std::string_view type);

// "iso9660" and "udf"; exact.
bool is_optical_fs_type(std::string_view type);

}  // namespace korvendil::engine
