// The rules every entry must pass, and the case-insensitive path registry.
#include <gtest/gtest.h>

#include <functional>

#include "archive/zip/display_name.hpp"
#include "archive/zip/path_registry.hpp"
#include "archive/zip/zip_test_support.hpp"

namespace korvendil::archive::zip {
namespace {

using test::zip_file;
using test::zip_folder;
using test::ZipEntrySpec;

// Takes the entry by value, so the change applies to a copy and one base entry can serve many
// rows.
ZipEntrySpec with(ZipEntrySpec entry, const std::function<void(ZipEntrySpec&)>& change) {
    change(entry);
    return entry;
}

TEST(EntryRules, RefusesHostileEntriesWithTheirName) {
    // A valid entry; each row derived from it has one deviation, so only the rule under test can
    // refuse it.
    const ZipEntrySpec file = zip_file("jeu/a.txt", "abc");
    // Unix types are given as an octal mode in the upper 16 bits of the external attributes:
    // 0120777 is a symbolic link, 010644 a fifo, 040755 a folder and 0100644 a regular file. The
    // non-ASCII row sets raw_flags so that the entry keeps its flags without the UTF-8 one.
    // Messages quote the name as stored, backslashes included, with unreadable or forbidden
    // characters replaced.
    const struct {
        const char* what;
        ZipEntrySpec entry;
        std::string refusal;
    } cases[] = {
        {"encrypted", with(file, [](auto& e) { e.flags = 0x0001; }), unsafe("entrée chiffrée : « jeu/a.txt »")},
        {"strongly encrypted", with(file, [](auto& e) { e.flags = 0x0040; }), unsafe("entrée chiffrée : « jeu/a.txt »")},
        {"encrypted directory", with(file, [](auto& e) { e.flags = 0x2000; }), unsafe("entrée chiffrée : « jeu/a.txt »")},
        {"patch data", with(file, [](auto& e) { e.flags = 0x0020; }),
         unsafe("entrée de type « correctif » : « jeu/a.txt »")},
        {"bzip2", with(file, [](auto& e) { e.method = 12; }),
         unsafe("méthode de compression 12 non admise : « jeu/a.txt »")},
        {"deflate64", with(file, [](auto& e) { e.method = 9; }),
         unsafe("méthode de compression 9 non admise : « jeu/a.txt »")},
        {"invalid UTF-8", with(file, [](auto& e) { e.name = "jeu/\xC3("; }),
         unsafe("nom qui n'est pas de l'UTF-8 valide : « jeu/\uFFFD( »")},
        {"non-ASCII without the flag", with(file, [](auto& e) { e.name = "caf\u00E9", e.raw_flags = true; }),
         unsafe("nom non ASCII sans le drapeau UTF-8 : « caf\u00E9 »")},
        {"traversal", with(file, [](auto& e) { e.name = "../../.bashrc"; }),
         unsafe("nom refusé (segment « . » ou « .. ») : « ../../.bashrc »")},
        {"backslash traversal", with(file, [](auto& e) { e.name = "jeu\\..\\..\\x"; }),
         unsafe("nom refusé (segment « . » ou « .. ») : « jeu\\..\\..\\x »")},
        {"absolute", with(file, [](auto& e) { e.name = "/etc/cron.d/x"; }),
         unsafe("nom refusé (chemin absolu) : « /etc/cron.d/x »")},
        {"drive letter", with(file, [](auto& e) { e.name = "C:\\Windows\\x.dll"; }),
         unsafe("nom refusé (lettre de lecteur) : « C:\\Windows\\x.dll »")},
        {"device name", with(file, [](auto& e) { e.name = "jeu/CON.txt"; }),
         unsafe("nom refusé (nom réservé de Windows) : « jeu/CON.txt »")},
        {"NFD", with(file, [](auto& e) { e.name = "cafe\u0301"; }),
         unsafe("nom refusé (nom qui n'est pas en forme NFC) : « cafe\u0301 »")},
        {"bidi override shown as ?", with(file, [](auto& e) { e.name = "jeu/\u202Etxt.exe"; }),
         unsafe("nom refusé (caractère interdit) : « jeu/?txt.exe »")},
        {"unix symlink", with(file, [](auto& e) { e.external_attributes = 0120777u << 16; }),
         unsafe("lien symbolique ou fichier spécial : « jeu/a.txt »")},
        {"unix fifo", with(file, [](auto& e) { e.external_attributes = 010644u << 16; }),
         unsafe("lien symbolique ou fichier spécial : « jeu/a.txt »")},
        {"regular file named as folder", with(zip_folder("x/"), [](auto& e) { e.external_attributes = 0100644u << 16; }),
         unsafe("fichier dont le nom finit par une barre : « x/ »")},
        {"folder with content", with(zip_folder("x/"), [](auto& e) { e.data = "abc"; }),
         unsafe("dossier avec un contenu : « x/ »")},
        {"unix folder without slash, with content", with(file, [](auto& e) { e.external_attributes = 040755u << 16; }),
         unsafe("dossier avec un contenu : « jeu/a.txt »")},
        {"stored sizes differ", with(file, [](auto& e) { e.unpacked_size = 2; }),
         corrupt("tailles incohérentes pour une entrée non compressée : « jeu/a.txt »")},
    };
    for (const auto& c : cases) {
        // A valid entry goes first, so the refusal has to name the second one, and the rules are
        // shown to run beyond the first entry.
        EXPECT_EQ(refusal(index_spec(spec_of({zip_file("ok.txt", "ok"), c.entry}))), c.refusal) << c.what;
    }
}

TEST(EntryRules, AppliesTheRulesInOrder) {
    // Encrypted and with an unknown method and a bad name: the first rule speaks.
    ZipEntrySpec entry = zip_file("../x", "abc");
    entry.flags = 0x0001;
    // Neither the method nor the name is mentioned in the expected text, because the encryption
    // rule comes before both.
    entry.method = 99;
    EXPECT_EQ(refusal(index_spec(spec_of({entry}))), unsafe("entrée chiffrée : « ../x »"));
    // The whole of phase E runs before the registry: a later encrypted entry
    // is reported before an earlier case collision.
    ZipEntrySpec encrypted = zip_file("z", "z");
    encrypted.flags = 1;
    // "A" and "a" would collide in the registry, but "z" is reported although it comes last: the
    // registry starts only once all entries have passed their own rules.
    EXPECT_EQ(refusal(index_spec(spec_of({zip_file("A", "1"), zip_file("a", "2"), encrypted}))),
              unsafe("entrée chiffrée : « z »"));
}

TEST(EntryRules, RefusesTheSameRawNameTwice) {
    // Identical stored names have their own message. Names that differ as stored but normalise to
    // the same path, such as "a\b" and "a/b", are left to the registry, which words it
    // differently.
    EXPECT_EQ(refusal(index_spec(spec_of({zip_file("a/b", "1"), zip_file("a/b", "2")}))),
              unsafe("deux entrées portent le même nom : « a/b »"));
}

TEST(EntryRules, AcceptsTypelessAndDosEntries) {
    ZipEntrySpec typeless = zip_file("plain", "1");
    // No type bits at all: the entry is taken as a file, since its name has no trailing slash.
    typeless.external_attributes = 0;
    ZipEntrySpec dos_folder = zip_folder("dos/");
    dos_folder.host = 0;
    ZipEntrySpec unix_folder = zip_file("unixdir", "");
    unix_folder.external_attributes = 040755u << 16;  // a folder without the trailing slash
    ZipEntrySpec dos_symlink_bits = zip_file("dosfile", "2");
    dos_symlink_bits.host = 0;
    dos_symlink_bits.external_attributes = 0120777u << 16;  // type bits count only for Unix
    const auto index = index_spec(spec_of({typeless, dos_folder, unix_folder, dos_symlink_bits}));
    ASSERT_TRUE(index) << refusal(index);
    // Both folders are listed without a slash and in entry order, whether the name or the Unix
    // type made them folders.
    EXPECT_EQ(index->directories, (std::vector<std::string>{"dos", "unixdir"}));
    ASSERT_EQ(index->files.size(), 2u);
    // Neither file is marked as a regular Unix file: the first has no type bits, and the second
    // has a DOS host, so its type bits are not considered.
    EXPECT_FALSE(index->files[0].unix_regular);
    EXPECT_FALSE(index->files[1].unix_regular);
    // The permission bits survive even for a DOS host: 0120777 leaves 0777 once the type is
    // removed.
    EXPECT_EQ(index->files[1].mode, 0777);
}

TEST(PathRegistry, RefusesCollisionsOnCaseInsensitiveFileSystems) {
    const struct {
        const char* what;
        std::vector<ZipEntrySpec> entries;
        std::string refusal;
    } cases[] = {
        {"case of a parent", {zip_file("Dir/a", "1"), zip_file("dir/b", "2")},
         unsafe("« Dir » et « dir » ne diffèrent que par la casse")},
        {"case of a file", {zip_file("README", "1"), zip_file("readme", "2")},
         unsafe("« README » et « readme » ne diffèrent que par la casse")},
        {"non-ASCII case", {zip_file("\u00C9t\u00E9", "1"), zip_file("\u00E9t\u00E9", "2")},
         unsafe("« \u00C9t\u00E9 » et « \u00E9t\u00E9 » ne diffèrent que par la casse")},
        // Lower-casing U+0130 shortens the key by a byte: the parent's key
        // must still end at its own '/'.
        {"case of a parent whose key is shorter", {zip_file("\u0130x/a", "1"), zip_file("ix/b", "2")},
         unsafe("« \u0130x » et « ix » ne diffèrent que par la casse")},
        {"file then folder", {zip_file("a", "1"), zip_file("a/b", "2")},
         unsafe("« a » est à la fois un fichier et un dossier")},
        {"folder then file", {zip_folder("a/"), zip_file("a", "2")},
         unsafe("« a » est à la fois un fichier et un dossier")},
        {"backslash twin", {zip_file("a\\b", "1"), zip_file("a/b", "2")}, unsafe("« a/b » apparaît deux fois")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusal(index_spec(spec_of(c.entries))), c.refusal) << c.what;
    }
    // The same folder, given again or implied, is fine.
    ZipEntrySpec dos_style = zip_folder("a\\");
    // A backslash name combined with a Unix folder type; it normalises to the folder "a", already
    // given once and implied once by "a/x".
    dos_style.external_attributes = 040755u << 16;
    const auto index = index_spec(spec_of({zip_folder("a/"), zip_file("a/x", "1"), dos_style}));
    // For a successful index refusal() returns "accepted", so a failure here prints the actual
    // reason.
    EXPECT_EQ(refusal(index), "accepted");
}

TEST(PathRegistry, KeysOnTheLowerCaseOfEachCharacter) {
    // U+0130 must become a plain "i", one character for one, and not the "i" plus combining dot of
    // full Unicode lower-casing.
    EXPECT_EQ(path_registry_key("Jeu/\u00C9T\u00C9/\u0130"), "jeu/\u00E9t\u00E9/i");
    PathRegistry registry;
    // Registering a file also records its parents "a" and "a/b" as folders. Naming "a/b" as a
    // folder afterwards is therefore accepted.
    EXPECT_TRUE(register_entry_path(registry, "a/b/c", PathKind::file));
    EXPECT_TRUE(register_entry_path(registry, "a/b", PathKind::folder));
    // The collision lies in the parent, not the file: "A" has the same key as the implied folder
    // "a" but a different spelling. The earlier spelling is quoted first.
    EXPECT_EQ(register_entry_path(registry, "A/x", PathKind::file).error(),
              "« a » et « A » ne diffèrent que par la casse");
}

TEST(DisplayName, ReplacesInvalidBytesControlsAndDirectionMarks) {
    EXPECT_EQ(display_entry_name("plain/name.txt"), "plain/name.txt");
    // The literal is split because "c" is a hexadecimal digit and would otherwise be read as part
    // of the \x7F escape.
    EXPECT_EQ(display_entry_name("a\tb\x7F" "c\u0085d"), "a?b?c?d");
    EXPECT_EQ(display_entry_name("x\u200Ey\u202Az\u2069"), "x?y?z?");
    // FF and the C3 without a continuation byte give one mark each, and the "(" after C3 is kept.
    // The cut-off sequence E2 82 gives a single mark for its two bytes.
    EXPECT_EQ(display_entry_name("\xFF\xC3(\xE2\x82"), "\uFFFD\uFFFD(\uFFFD");
    // The bytes would encode U+D800, which UTF-8 does not allow, so none of them begins a valid
    // sequence and each gets its own mark.
    EXPECT_EQ(display_entry_name("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");  // a surrogate
    EXPECT_EQ(display_entry_name(std::string(81, 'x')), std::string(80, 'x'));
    std::string wide;
    for (int i = 0; i < 81; ++i) wide += "\u00E9";
    // The cut counts characters, not bytes: 80 characters of two bytes each are 160 bytes, and no
    // character is split.
    EXPECT_EQ(display_entry_name(wide), wide.substr(0, 160));
}

TEST(DisplayName, CutsLongNamesInMessages) {
    // The ".." stands after the 80th character, so it is missing from the message yet still named
    // as the reason: the rules see the whole name, and only its display is shortened. Ninety
    // letters stay within the 100-unit segment limit, which keeps that rule out of the way.
    const std::string name = std::string(90, 'n') + "/../x";
    EXPECT_EQ(refusal(index_spec(spec_of({zip_file(name, "1")}))),
              unsafe("nom refusé (segment « . » ou « .. ») : « " + std::string(80, 'n') + " »"));
}

}  // namespace
}  // namespace korvendil::archive::zip
