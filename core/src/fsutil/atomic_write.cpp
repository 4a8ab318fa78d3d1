#include "fsutil/atomic_write.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "fsutil/fd.hpp"
#include "fsutil/paths.hpp"
#include "fsutil/system_calls.hpp"
#include "fsutil/temp_name.hpp"
#include "text/utf8.hpp"
#include "log/log.hpp"

namespace korvendil::fsutil {

namespace {

constexpr std::string_view kLogTarget = "korvendil_core::fsutil";
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
// A clash of temporary names needs another process with the same clock reading
// and a pid/counter pair with the same digits; a few fresh names end it.
constexpr int kTempAttempts = 8;

bool is_folder(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir that treats an existing folder (or link to one) as done.
IoResult<bool> make_folder(const std::string& path) {
    if (::mkdir(path.c_str(), kFolderMode) == 0) return true;
    int e = errno;
    if (e == EEXIST && is_folder(path.c_str())) return false;
    return errors::io_error_from(e);
}

struct TempFile {
    std::filesystem::path path;
    UniqueFd fd;
};

// A new temporary file beside `path`, created exclusively so that no other
// writer can hold the same one.
IoResult<TempFile> create_temp_beside(const std::filesystem::path& path) {
    for (int attempt = 0;; ++attempt) {
        std::filesystem::path temp = append_to_file_name(path, fmt::format(".{}.tmp", unique_temp_name()));
        auto fd = open_fd(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kFileMode);
        if (fd) return TempFile{std::move(temp), std::move(*fd)};
        if (fd.error().os_error != EEXIST || attempt + 1 >= kTempAttempts) return std::unexpected(fd.error());
    }
}

// The file name as a debug form would show it: Some("settings.json"), with
// quotes, backslashes and control characters escaped and bytes that are not
// UTF-8 written as \xNN; None when the path has no last component.
std::string debug_file_name(const std::filesystem::path& path) {
    auto name = last_component(path);
    if (!name) return "None";
    std::string out = "Some(\"";
    std::string_view text = *name;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t start = pos;
        auto c = korvendil::text::decode_utf8_at(text, pos);
        if (!c) {
            out += fmt::format("\\x{:02X}", static_cast<unsigned char>(text[pos]));
            ++pos;
            continue;
        }
        switch (*c) {
            case U'"': out += "\\\""; break;
            case U'\\': out += "\\\\"; break;
            case U'\n': out += "\\n"; break;
            case U'\r': out += "\\r"; break;
            case U'\t': out += "\\t"; break;
            case U'\0': out += "\\0"; break;
            default:
                if (*c < 0x20 || *c == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(*c));
                } else {
                    out.append(text.substr(start, pos - start));
                }
        }
    }
    out += "\")";
    return out;
}

}  // namespace

IoResult<void> create_private_folders(const std::filesystem::path& folder) {
    if (has_nul_byte(folder)) return nul_path_error();
    const std::string& s = folder.native();
    if (s.empty()) return {};
    // Usually the folder exists: one call settles it.
    auto whole = make_folder(s);
    if (whole || whole.error().os_error != ENOENT) return whole ? IoResult<void>{} : std::unexpected(whole.error());
    // Otherwise create each missing level from the top down.
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == '/') ++i;
        while (i < s.size() && s[i] != '/') ++i;
        if (i == 0) break;
        auto made = make_folder(s.substr(0, i));
        if (!made) return std::unexpected(made.error());
    }
    return {};
}

void sync_directory(const std::filesystem::path& folder) {
    if (has_nul_byte(folder)) return;
    const char* name = folder.empty() ? "." : folder.c_str();
    auto fd = open_fd(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd) (void)fsync_retrying(fd->get());
}

IoResult<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
    if (has_nul_byte(path)) return nul_path_error();
    auto parent = parent_folder(path);
    if (!parent) {
        return errors::io_error_of(errors::IoErrorKind::InvalidInput, "chemin sans dossier parent");
    }
    TRY(create_private_folders(*parent));

    TempFile temp = TRY(create_temp_beside(path));
    auto written = write_all(temp.fd.get(), bytes);
    if (written) written = fsync_retrying(temp.fd.get());
    if (auto closed = temp.fd.close(); !closed && written) written = std::unexpected(closed.error());
    if (written && system_calls().rename(temp.path.c_str(), path.c_str()) != 0) written = last_io_error();
    if (!written) {
        ::unlink(temp.path.c_str());
        return written;
    }
    sync_directory(*parent);
    return {};
}

std::string json_state_text(const json::JsonValue& value) {
    std::string text;
    json::serialize_json(value, text, /*pretty=*/true, /*level=*/0);
    text.push_back('\n');
    return text;
}

Result<void> write_json_atomic(const std::filesystem::path& path, const json::JsonValue& value) {
    if (auto parent = parent_folder(path); parent && !parent->empty()) {
        if (auto made = create_private_folders(*parent); !made) {
            return fail(errors::wrap_io_error("création du dossier de configuration", made.error()));
        }
    }
    const std::string text = json_state_text(value);
    if (auto written = write_file_atomic(path, text); !written) {
        return fail(errors::wrap_io_error("enregistrement de l'état local", written.error()));
    }
    if (auto copy = write_file_atomic(append_to_file_name(path, ".bak"), text); !copy) {
        log::warning(kLogTarget, "copie de secours non écrite pour {} : {}", debug_file_name(path),
                     errors::io_error_kind_name(copy.error().kind));
    }
    return {};
}

}  // namespace korvendil::fsutil
