/*
 * Covers the two steps that decide whether a game's executable suits its platform.
 * read_executable_header turns the first bytes of a file into a kind and, for 64-bit ELF, a type
 * and a machine number; a file that cannot be read gives an I/O error instead. classify_executable
 * then compares such a header with the platform name and returns a message for the player, or
 * nullopt if they fit. The second step works on headers built by hand, so its cases need no files.
 */
#include "platform/linux/executable_header.hpp"

#include <gtest/gtest.h>

#include "platform/linux/test_programs.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::platform::linux_ {
namespace {

using korvendil::test::TempDir;
using korvendil::test::write_file;
using testing::elf_bytes;

// The type and machine in expected count only when its kind is elf64; other rows leave them out.
struct HeaderCase {
    const char* label;
    std::string bytes;
    ExecutableHeader expected;
};

TEST(ReadExecutableHeader, ClassifiesTheFirstBytes) {
    // elf_bytes takes the type and machine, then optionally the class byte, the data byte and the
    // length. The machine field ends at byte 20, so 20 bytes are just enough and 19 make the file
    // "other". The wide values prove that both bytes are read, low byte first: 0xFE01 is stored as
    // 01 FE. Literals such as "\x7F" "ELF" are split because the hex escape would otherwise take
    // in the 'E'.
    const HeaderCase cases[] = {
        {"PE", testing::pe_program(), {ExecutableKind::pe}},
        {"MZ alone", "MZ", {ExecutableKind::pe}},
        {"MZ then ELF magic", "MZ\x7F" "ELF", {ExecutableKind::pe}},
        {"M alone", "M", {ExecutableKind::other}},
        {"ELF64 LE executable x86-64", elf_bytes(2, 62), {ExecutableKind::elf64, 2, 62}},
        {"ELF64 LE PIE x86-64", elf_bytes(3, 62), {ExecutableKind::elf64, 3, 62}},
        {"ELF64 LE relocatable", elf_bytes(1, 62), {ExecutableKind::elf64, 1, 62}},
        {"ELF64 LE AArch64", elf_bytes(2, 183), {ExecutableKind::elf64, 2, 183}},
        {"ELF64 LE wide fields", elf_bytes(0xFE01, 0x1234), {ExecutableKind::elf64, 0xFE01, 0x1234}},
        {"ELF64 of exactly 20 bytes", elf_bytes(2, 62, 2, 1, 20), {ExecutableKind::elf64, 2, 62}},
        {"ELF magic in 19 bytes", elf_bytes(2, 62, 2, 1, 19), {ExecutableKind::other}},
        {"ELF magic in 4 bytes", "\x7F" "ELF", {ExecutableKind::other}},
        {"ELF32 LE", elf_bytes(2, 3, 1, 1), {ExecutableKind::other}},
        {"ELF64 big-endian", elf_bytes(2, 62, 2, 2), {ExecutableKind::other}},
        {"ELF64 bad data byte", elf_bytes(2, 62, 2, 0), {ExecutableKind::other}},
        {"Mach-O 64 BE magic", "\xFE\xED\xFA\xCF", {ExecutableKind::macho}},
        {"Mach-O 64 LE magic", "\xCF\xFA\xED\xFE rest", {ExecutableKind::macho}},
        {"universal BE", "\xCA\xFE\xBA\xBE", {ExecutableKind::macho}},
        {"universal LE", "\xBE\xBA\xFE\xCA", {ExecutableKind::macho}},
        {"Mach-O 32 magic", "\xFE\xED\xFA\xCE", {ExecutableKind::other}},
        {"Mach-O magic cut short", "\xCF\xFA\xED", {ExecutableKind::other}},
        {"script", "#!/bin/sh\nexec ./game\n", {ExecutableKind::other}},
        {"empty file", "", {ExecutableKind::other}},
        {"text", "hello world, not a program at all", {ExecutableKind::other}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        // The cases share one path, so each file is read back before the next row replaces it.
        const auto path = dir / "program";
        write_file(path, c.bytes);
        const auto header = read_executable_header(path);
        // Even an empty or very short file is a successful read of kind "other", not an error.
        ASSERT_TRUE(header) << c.label;
        EXPECT_EQ(header->kind, c.expected.kind) << c.label;
        if (c.expected.kind == ExecutableKind::elf64) {
            EXPECT_EQ(header->elf_type, c.expected.elf_type) << c.label;
            EXPECT_EQ(header->elf_machine, c.expected.elf_machine) << c.label;
        }
    }
}

TEST(ReadExecutableHeader, LooksOnlyAtTheFirst512Bytes) {
    TempDir dir;
    // 1 << 20 makes a file of 1 MiB; its length must not change the header that is found.
    std::string bytes = elf_bytes(2, 62, 2, 1, 1 << 20);
    write_file(dir / "big", bytes);
    EXPECT_EQ(read_executable_header(dir / "big"), (ExecutableHeader{ExecutableKind::elf64, 2, 62}));
}

TEST(ReadExecutableHeader, ReturnsTheIoErrorOfAFileThatCannotBeRead) {
    TempDir dir;
    const auto missing = read_executable_header(dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, errors::IoErrorKind::NotFound);

    // Linux lets a folder be opened for reading and fails at the read itself, so this error
    // differs from that of a missing path.
    const auto folder = read_executable_header(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().kind, errors::IoErrorKind::IsADirectory);

    // A device reads without waiting, but it is no program; neither is a FIFO,
    // whose open would wait for a writer (tests/launch swaps one in).
    const auto device = read_executable_header("/dev/null");
    ASSERT_FALSE(device);
    EXPECT_EQ(device.error().kind, errors::IoErrorKind::InvalidInput);
}

struct ClassifyCase {
    const char* platform;
    ExecutableHeader header;
    // Holds nullopt when the header fits the platform and nothing needs to be said.
    std::optional<std::string_view> message;
};

TEST(ClassifyExecutable, GivesEachPlatformsMessage) {
    constexpr std::string_view m1 = "l'exécutable du jeu n'est pas un programme Windows";
    constexpr std::string_view m2 =
        "l'exécutable du jeu est un programme Windows : ce paquet n'est pas une version Linux";
    constexpr std::string_view m3 = "l'exécutable du jeu n'est pas un programme Linux (ELF 64 bits)";
    constexpr std::string_view m4 = "l'exécutable du jeu n'est pas un programme macOS";
    constexpr std::string_view m5 = "plateforme du paquet non prise en charge";
    constexpr std::string_view not_exec = "le fichier ELF n'est pas un programme exécutable";
    constexpr std::string_view other_arch = "l'exécutable du jeu est prévu pour une autre architecture de processeur";
    // Headers of these three kinds carry no type or machine, so the kind alone must decide their
    // message.
    const ExecutableHeader pe{ExecutableKind::pe};
    const ExecutableHeader macho{ExecutableKind::macho};
    const ExecutableHeader other{ExecutableKind::other};
    // The second number is the ELF type and the third the machine: 62 is x86-64 and 183 is
    // AArch64. Types 2 and 3 can be started, 3 being what position-independent programs use; 1 is
    // an object file and 4 a core dump.
    const ExecutableHeader x64{ExecutableKind::elf64, 2, 62};
    const ExecutableHeader x64_pie{ExecutableKind::elf64, 3, 62};
    const ExecutableHeader arm64{ExecutableKind::elf64, 2, 183};
    const ExecutableHeader relocatable{ExecutableKind::elf64, 1, 62};
    const ExecutableHeader core_dump{ExecutableKind::elf64, 4, 183};
    // The platform name picks the rule and must match exactly, so "Linux-x64" is unsupported even
    // with a fitting header. On Linux a Windows program gets its own message, while other non-ELF
    // files share a general one. The three macOS names accept the same header, since a Mach-O
    // header here records no processor.
    const ClassifyCase cases[] = {
        {"windows-x64", pe, std::nullopt},
        {"windows-x64", x64, m1},
        {"windows-x64", macho, m1},
        {"windows-x64", other, m1},
        {"linux-x64", pe, m2},
        {"linux-x64", macho, m3},
        {"linux-x64", other, m3},
        {"linux-x64", x64, std::nullopt},
        {"linux-x64", x64_pie, std::nullopt},
        {"linux-x64", arm64, other_arch},
        {"linux-x64", relocatable, not_exec},
        {"linux-arm64", arm64, std::nullopt},
        {"linux-arm64", x64, other_arch},
        {"linux-arm64", core_dump, not_exec},  // the type is checked before the machine
        {"linux-arm64", pe, m2},
        {"macos-x64", macho, std::nullopt},
        {"macos-arm64", macho, std::nullopt},
        {"macos-universal", macho, std::nullopt},
        {"macos-arm64", pe, m4},
        {"macos-universal", x64, m4},
        {"macos-x64", other, m4},
        {"linux-riscv64", x64, m5},
        {"", pe, m5},
        {"Linux-x64", x64, m5},
    };
    for (const auto& c : cases) {
        // The kind is printed as a number next to the platform and type, because several rows
        // share a platform and would be hard to tell apart on failure.
        EXPECT_EQ(classify_executable(c.platform, c.header), c.message)
            << c.platform << " kind " << static_cast<int>(c.header.kind) << " type " << c.header.elf_type;
    }
}

}  // namespace
}  // namespace korvendil::platform::linux_
