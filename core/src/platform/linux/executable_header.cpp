/*
 * Reads the start of a file into a small header record, then judges that record against a package
 * platform. The two steps are separate: the first touches the disk and knows no platform, the
 * second is a pure rule over the record and can be repeated without reading again. An unrecognised
 * format is not an error of the first step but the kind "other", which the second step refuses for
 * every platform. The refusal texts are constants, so the returned views stay valid for the whole
 * run.
 */
#include "platform/linux/executable_header.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <span>

#include "errors/result.hpp"
#include "fsutil/fd.hpp"

namespace korvendil::platform::linux_ {
namespace {

constexpr std::string_view kNotRegular = "pas un fichier ordinaire";
constexpr std::string_view kNotWindows = "l'exécutable du jeu n'est pas un programme Windows";
constexpr std::string_view kWindowsOnLinux =
    "l'exécutable du jeu est un programme Windows : ce paquet n'est pas une version Linux";
constexpr std::string_view kNotLinux = "l'exécutable du jeu n'est pas un programme Linux (ELF 64 bits)";
constexpr std::string_view kNotMacos = "l'exécutable du jeu n'est pas un programme macOS";
constexpr std::string_view kUnsupported = "plateforme du paquet non prise en charge";
constexpr std::string_view kElfNotExecutable = "le fichier ELF n'est pas un programme exécutable";
constexpr std::string_view kOtherArchitecture =
    "l'exécutable du jeu est prévu pour une autre architecture de processeur";

bool starts_with(std::span<const unsigned char> bytes, std::array<unsigned char, 4> magic) {
    return bytes.size() >= 4 && bytes[0] == magic[0] && bytes[1] == magic[1] && bytes[2] == magic[2] &&
           bytes[3] == magic[3];
}

// Needs at + 2 bytes in the span, which the caller has to ensure. The low byte comes first: 0x3E
// 0x00 gives 62, the value of kElfMachineX86_64.
std::uint16_t read_le16(std::span<const unsigned char> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

ExecutableHeader classify_header_bytes(std::span<const unsigned char> bytes) {
    const std::size_t n = bytes.size();
    if (n >= 2 && bytes[0] == 'M' && bytes[1] == 'Z') return {ExecutableKind::pe};
    // Twenty bytes are needed because the machine field occupies bytes 18 and 19. A shorter file
    // with the ELF magic falls through to the end and becomes other.
    if (n >= 20 && starts_with(bytes, {0x7F, 'E', 'L', 'F'})) {
        constexpr unsigned char kClass64 = 2;
        constexpr unsigned char kLittleEndian = 1;
        // The two fields below are decoded as little-endian, so the byte order has to be confirmed
        // before they are read.
        if (bytes[4] == kClass64 && bytes[5] == kLittleEndian) {
            return {ExecutableKind::elf64, read_le16(bytes, 16), read_le16(bytes, 18)};
        }
        return {ExecutableKind::other};
    }
    // Each magic is listed in both byte orders, since the bytes are compared as they lie in the
    // file and not as a number.
    for (auto magic : {std::array<unsigned char, 4>{0xFE, 0xED, 0xFA, 0xCF}, {0xCF, 0xFA, 0xED, 0xFE},
                       {0xCA, 0xFE, 0xBA, 0xBE}, {0xBE, 0xBA, 0xFE, 0xCA}}) {
        if (starts_with(bytes, magic)) return {ExecutableKind::macho};
    }
    return {ExecutableKind::other};
}

}  // namespace

IoResult<ExecutableHeader> read_executable_header(const std::filesystem::path& path) {
    // Non-blocking, and the kind checked on the descriptor: a FIFO put in the
    // file's place after the caller's check would otherwise hold the open
    // until some writer came.
    const fsutil::UniqueFd file =
        TRY(fsutil::open_fd(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return last_io_error();
    if (S_ISDIR(info.st_mode)) return errors::io_error_from(EISDIR);  // as the read would answer
    if (!S_ISREG(info.st_mode)) return errors::io_error_of(errors::IoErrorKind::InvalidInput, std::string(kNotRegular));
    std::array<unsigned char, kHeaderBytes> buffer{};
    // A file shorter than the buffer is no failure: only the filled part is classified, so an
    // empty file passes an empty span and becomes other.
    const std::size_t filled = TRY(fsutil::read_full(file.get(), buffer.data(), buffer.size()));
    return classify_header_bytes(std::span(buffer.data(), filled));
}

// An engaged result is a refusal, so a caller testing it as a condition takes the true branch when
// the program does not fit.
std::optional<std::string_view> classify_executable(std::string_view platform_id, const ExecutableHeader& header) {
    const ExecutableKind kind = header.kind;
    if (platform_id == "windows-x64") {
        if (kind == ExecutableKind::pe) return std::nullopt;
        return kNotWindows;
    }
    if (platform_id == "linux-x64" || platform_id == "linux-arm64") {
        // Tested ahead of the general ELF check so that a Windows program in a Linux package gets
        // its own, more telling message.
        if (kind == ExecutableKind::pe) return kWindowsOnLinux;
        if (kind != ExecutableKind::elf64) return kNotLinux;
        // Position-independent programs carry the same ELF type as shared libraries, so both types
        // have to pass and a library cannot be told apart here.
        if (header.elf_type != kElfTypeExecutable && header.elf_type != kElfTypeShared) return kElfNotExecutable;
        const std::uint16_t machine = platform_id == "linux-x64" ? kElfMachineX86_64 : kElfMachineAarch64;
        if (header.elf_machine != machine) return kOtherArchitecture;
        return std::nullopt;
    }
    if (platform_id == "macos-x64" || platform_id == "macos-arm64" || platform_id == "macos-universal") {
        // Only the container format is compared: the record holds no processor type for Mach-O, so
        // the three macOS platforms are treated alike.
        if (kind == ExecutableKind::macho) return std::nullopt;
        return kNotMacos;
    }
    return kUnsupported;
}

}  // namespace korvendil::platform::linux_
