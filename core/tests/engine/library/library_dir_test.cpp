/*
 * Checks how a folder chosen for the game library is accepted or refused, from the parsing of the
 * mount table up to the creation of the root inside it. The first tests feed table text straight
 * to the parser, the escape decoder and the lists of volume types. The rest call
 * `validate_library_dir` on real folders with a replaced environment: a mount table file, a fixed
 * name for the write probe and a Windows folder. Besides the error, many of them check what is
 * left on disk, since most refusals must come before anything is created.
 */
#include "engine/library/library_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/library/mount_table.hpp"
#include "library_fixture.hpp"

namespace korvendil::engine {
namespace {

namespace fs = std::filesystem;
using korvendil::testing::read_file;
using korvendil::testing::write_file;
using testing::LibraryEngine;
using testing::ScopedTmpfs;

// Builds one line in the layout of Linux's mountinfo, where the mount point is the fifth field and
// the type follows the lone dash. `point` goes in as given, so a caller must write spaces already
// escaped as \040.
std::string mount_line(std::string_view point, std::string_view type) {
    return "36 35 98:0 / " + std::string(point) + " rw,relatime shared:1 - " + std::string(type) + " /dev/x rw\n";
}

// "/mnt/nasse" begins with the characters of "/mnt/nas" but is another folder, so it falls back to
// the root's ext4. The mount point itself counts as lying on its own volume.
TEST(FindMountFsType, LongestMountPointByWholeComponentsWins) {
    const std::string table = mount_line("/", "ext4") + mount_line("/mnt/nas", "nfs4");
    const std::pair<const char*, const char*> cases[] = {
        {"/mnt/nas/jeux", "nfs4"}, {"/mnt/nas", "nfs4"}, {"/mnt/nasse", "ext4"}, {"/home/u/jeux", "ext4"}, {"/", "ext4"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(find_mount_fs_type(path, table), type) << path;
}

// Among equal mount points the later line wins, as with "udf" mounted over "iso9660", but a later
// shorter one does not displace a longer match. A malformed line also discards what was found
// before it: the root's ext4 is known by then, yet the answer is empty. Escapes are decoded in the
// table only, so a path holding a literal \040 does not match the decoded mount point.
TEST(FindMountFsType, ReadsEscapesLaterLinesAndStopsAtMalformedOnes) {
    struct Case {
        std::string table;
        const char* path;
        std::optional<std::string> type;
    } cases[] = {
        {mount_line("/", "ext4") + mount_line("/mnt/mes\\040jeux", "cifs"), "/mnt/mes jeux/x", "cifs"},
        {mount_line("/", "ext4") + mount_line("/mnt/mes\\040jeux", "cifs"), "/mnt/mes\\040jeux", "ext4"},
        {mount_line("/media/cd", "iso9660") + mount_line("/media/cd", "udf"), "/media/cd/a", "udf"},
        {mount_line("/media/cd", "udf") + mount_line("/", "ext4"), "/media/cd", "udf"},
        // A line without the separator, or with too few fields, ends the search.
        {mount_line("/", "ext4") + "36 35 98:0 / /mnt/nas rw nfs4\n" + mount_line("/mnt/nas", "nfs4"), "/mnt/nas",
         std::nullopt},
        {"36 35 98:0 / - ext4 /dev/x rw\n" + mount_line("/", "ext4"), "/a", std::nullopt},
        // Empty fields count: a doubled space moves the mount point along.
        {"36 35 98:0  /srv /mnt/nas rw - nfs4 /dev/x rw\n", "/mnt/nas", std::nullopt},
        {"36 35 98:0  /mnt/nas / rw - nfs4 /dev/x rw\n", "/mnt/nas", "nfs4"},
        {"36 35 98:0 / / rw - ext4\n", "/x", "ext4"},
        {"", "/x", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(find_mount_fs_type(c.path, c.table), c.type) << c.table << c.path;
}

// Only the low eight bits are kept: \777 is 511 and becomes the byte 255. An escape with a
// non-octal digit or too few digits stays as it stands. In the last case the first backslash is
// followed by another one, so it is kept and decoding resumes at the second.
TEST(DecodeMountEscapes, TurnsThreeOctalDigitsIntoOneByte) {
    const std::pair<const char*, std::string> cases[] = {
        {"a\\040b", "a b"}, {"\\134", "\\"}, {"\\101\\102", "AB"}, {"\\777", "\xff"},
        {"\\08x", "\\08x"}, {"fin\\04", "fin\\04"}, {"\\", "\\"}, {"\\\\040", "\\ "},
    };
    for (const auto& [field, decoded] : cases) EXPECT_EQ(decode_mount_escapes(field), decoded) << field;
}

// The refused names are near misses: another case, a missing or extra suffix. A match by prefix
// would wrongly catch "nfs3" or "fuse.sshfs2".
TEST(VolumeTypeTables, MatchExactlyAndCaseSensitively) {
    for (auto type : {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "afs", "ceph", "glusterfs", "davfs", "fuse.sshfs",
                      "fuse.rclone", "fuse.davfs2", "fuse.s3fs"})
        EXPECT_TRUE(is_network_fs_type(type)) << type;
    for (auto type : {"iso9660", "udf"}) EXPECT_TRUE(is_optical_fs_type(type)) << type;
    for (auto type : {"NFS", "nfs3", "fuse", "ext4", "tmpfs", "vfat", "fuse.sshfs2", ""}) {
        EXPECT_FALSE(is_network_fs_type(type)) << type;
        EXPECT_FALSE(is_optical_fs_type(type)) << type;
    }
}

// Runs the validation against an engine in a temporary folder, with an environment that does not
// depend on the machine's real mounts.
class ValidateLibraryDir : public ::testing::Test {
protected:
    ValidateLibraryDir() {
        env.mount_table = setup.dir / "mountinfo";
        write_file(env.mount_table, mount_line("/", "ext4"));
        // A fixed suffix makes the probe's name predictable, ".ecriture-1a2b", so a test can
        // occupy it beforehand.
        env.temp_name = [] { return std::string("1a2b"); };
    }

    Result<LibraryDirCheck> check(std::string_view path) { return validate_library_dir(*engine, path, env); }
    static void expect_refused(const Result<LibraryDirCheck>& result, ErrorKind kind, std::string_view message,
                               std::string_view label) {
        // A fatal check, because the lines below read the error, which a successful result does
        // not have.
        ASSERT_FALSE(result) << label;
        EXPECT_EQ(result.error().kind, kind) << label;
        EXPECT_EQ(result.error().message, message) << label;
    }

    // `engine` is built from `setup` in its initialiser, so `setup` has to be declared first.
    LibraryEngine setup;
    std::shared_ptr<Engine> engine = setup.make(EngineState{}, [this](EngineConfig& c) {
        c.program_dir = setup.dir / "programme";
    });
    LibraryDirEnvironment env;
};

TEST_F(ValidateLibraryDir, RefusesPathsThatAreNotLocalAndAbsoluteWithoutTouchingTheDisk) {
    const std::string base = setup.dir.path().string();
    const std::string cases[] = {
        "", "jeux", "./jeux", "//serveur/partage", base + "/a/../b", base + "/./b", base + "/b/.", base + "/b/..",
        base + std::string("/b\0c", 4),
    };
    for (const auto& path : cases)
        expect_refused(check(path), ErrorKind::invalid_path, "choisissez un dossier d'un disque de cet ordinateur", path);
    // Shows that no path was cut at the zero byte or resolved past its dots and then created.
    EXPECT_FALSE(fs::exists(setup.dir / "b"));
    EXPECT_FALSE(fs::exists(setup.dir / "a"));
}

// The table names the link's target, while the path goes through the link and ends in two folders
// that do not exist. The volume is found only if the nearest existing parent is resolved to its
// canonical path first.
TEST_F(ValidateLibraryDir, RefusesNetworkAndOpticalVolumesByTheCanonicalAncestor) {
    // The chosen folder does not exist; its nearest parent is reached through a link.
    fs::create_directories(setup.dir / "partage");
    fs::create_directory_symlink(setup.dir / "partage", setup.dir / "lien");
    const auto canonical = fs::canonical(setup.dir / "partage").string();
    const std::pair<const char*, bool> types[] = {
        {"nfs4", true}, {"fuse.sshfs", true}, {"udf", true}, {"iso9660", true}, {"tmpfs", false}, {"ext4", false},
    };
    for (const auto& [type, refused] : types) {
        write_file(env.mount_table, mount_line("/", "ext4") + mount_line(canonical, type));
        // An accepted type creates the folders, so they are removed to let the next type start
        // from a missing folder again.
        fs::remove_all(setup.dir / "partage" / "jeux");
        const auto result = check((setup.dir / "lien" / "jeux" / "neuf").string());
        if (refused) {
            expect_refused(result, ErrorKind::invalid_path, "les lecteurs réseau et optiques ne sont pas acceptés", type);
            EXPECT_FALSE(fs::exists(setup.dir / "partage" / "jeux")) << type;
        } else {
            ASSERT_TRUE(result) << type << ": " << result.error().message;
            EXPECT_TRUE(fs::is_directory(setup.dir / "partage" / "jeux" / "neuf" / "KORVENDIL")) << type;
        }
    }
}

// The malformed table goes on with a root of type nfs, which would be refused if reading continued
// past the bad first line. The search ends there instead, and an unknown type does not block the
// folder.
TEST_F(ValidateLibraryDir, AnUnreadableOrMalformedMountTableLetsTheFolderThrough) {
    const std::pair<const char*, std::optional<std::string>> tables[] = {
        {"absent", std::nullopt},
        {"malformed", "pas une table de montage\n" + mount_line("/", "nfs")},
    };
    for (const auto& [label, text] : tables) {
        fs::remove(env.mount_table);
        if (text) write_file(env.mount_table, *text);
        EXPECT_TRUE(check((setup.dir / label).string())) << label;
    }
}

TEST_F(ValidateLibraryDir, CreatesAPrivateRootInAFolderThatDoesNotExistYet) {
    const auto chosen = setup.dir / "disque" / "jeux";
    const auto result = check(chosen.string());
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->root, chosen / "KORVENDIL");
    EXPECT_GT(result->free_bytes, 0u);
    // The root must be open to its owner only. The probe used to test writing has to be gone by
    // the time the check returns.
    struct stat st{};
    ASSERT_EQ(::stat(result->root.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::is_empty(result->root)) << "the write probe is deleted";
}

// "programmes" and "windowsjeux" share only their first letters with a protected folder, so the
// comparison has to go by whole path components. Folders below a protected one are refused even
// when they do not exist yet.
TEST_F(ValidateLibraryDir, RefusesTheProgramFolderAndTheWindowsFolderButNotTheirSiblings) {
    env.windir = (setup.dir / "windows").string();
    const std::tuple<std::string, bool, const char*> cases[] = {
        {"programme", true, "ce dossier appartient au programme KORVENDIL"},
        {"programme/jeux", true, "ce dossier appartient au programme KORVENDIL"},
        {"programmes", false, ""},
        {"windows", true, "le dossier de Windows n'est pas accepté"},
        {"windows/system32/jeux", true, "le dossier de Windows n'est pas accepté"},
        {"windowsjeux", false, ""},
    };
    for (const auto& [name, refused, message] : cases) {
        const auto result = check((setup.dir / name).string());
        if (refused) {
            expect_refused(result, ErrorKind::invalid_path, message, name);
            EXPECT_FALSE(fs::exists(setup.dir / name / "KORVENDIL")) << name;
        } else {
            EXPECT_TRUE(result) << name;
        }
    }
    for (std::optional<std::string> windir : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        env.windir = windir;
        EXPECT_TRUE(check((setup.dir / "windows").string())) << "WINDIR unset or empty";
    }
}

TEST_F(ValidateLibraryDir, RefusesEverythingInTheStoreEdition) {
    auto store_engine = setup.make(EngineState{});
    // The engine is constructed directly because `make` offers no way to pass the last two
    // arguments. Configuration and telemetry are borrowed from an ordinary engine.
    auto edition = std::make_shared<Engine>(store_engine->config, EngineState{},
                                            EngineServices{nullptr, {}, setup.time.engine_time(), store_engine->telemetry},
                                            false, BundleState{});
    const auto result = validate_library_dir(*edition, (setup.dir / "jeux").string(), env);
    expect_refused(result, ErrorKind::unknown,
                   "édition Microsoft Store : les jeux sont installés et mis à jour par le Microsoft Store", "store");
    // The edition is checked before any disk work, so even an otherwise acceptable folder is not
    // created.
    EXPECT_FALSE(fs::exists(setup.dir / "jeux"));
}

TEST_F(ValidateLibraryDir, RefusesARootThatIsNoFolderOrThatOthersControl) {
    write_file(setup.dir / "fichier" / "KORVENDIL", "x");
    expect_refused(check((setup.dir / "fichier").string()), ErrorKind::invalid_path,
                   "le dossier choisi n'est pas un dossier ordinaire", "file");

    // The group's write bit in 0775 or the others' in 0757 is enough for refusal, and so is a
    // foreign owner with the private mode 0700. Mode 0755 lets others read but not change the
    // folder, and passes.
    const char* foreign = "le dossier KORVENDIL existant appartient à un autre utilisateur ou peut être modifié par d'autres";
    const std::tuple<const char*, mode_t, uid_t, bool> roots[] = {
        {"ouvert-groupe", 0775, ::geteuid(), true},
        {"ouvert-tous", 0757, ::geteuid(), true},
        {"etranger", 0700, 65534, true},
        {"a-moi", 0755, ::geteuid(), false},
    };
    for (const auto& [name, mode, owner, refused] : roots) {
        const auto root = setup.dir / name / "KORVENDIL";
        fs::create_directories(root);
        // The mode is set separately because the process's umask shapes the one given at creation.
        // The owner change needs root rights, and a group of -1 leaves the group alone.
        ASSERT_EQ(::chmod(root.c_str(), mode), 0);
        ASSERT_EQ(::chown(root.c_str(), owner, static_cast<gid_t>(-1)), 0) << "tests run as root";
        const auto result = check((setup.dir / name).string());
        if (refused)
            expect_refused(result, ErrorKind::invalid_path, foreign, name);
        else
            EXPECT_TRUE(result) << name;
    }
}

// The probe must be created exclusively: an existing name, even a link, makes the creation fail
// with code 17. Opening through the link would instead overwrite "cible". The link stays as well,
// so the failure path does not delete an entry the probe did not create.
TEST_F(ValidateLibraryDir, NeverWritesThroughALinkPlantedAtTheProbeName) {
    const auto root = setup.dir / "jeux" / "KORVENDIL";
    fs::create_directories(root);
    // The private mode gets the root past the check on who may change it, so that the probe is
    // reached.
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::replace);
    write_file(setup.dir / "cible", "intact");
    fs::create_symlink(setup.dir / "cible", root / ".ecriture-1a2b");

    const auto result = check((setup.dir / "jeux").string());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::io);
    EXPECT_EQ(result.error().message, "écriture dans le dossier : AlreadyExists (code 17)");
    EXPECT_EQ(read_file(setup.dir / "cible"), "intact");
    EXPECT_TRUE(fs::is_symlink(root / ".ecriture-1a2b"));
}

// The replaced table calls everything ext4 and says nothing of noexec, so the refusal has to come
// from the volume itself. Here the root remains after the refusal, but without the probe.
TEST_F(ValidateLibraryDir, RefusesANoexecVolumeAfterCreatingTheRoot) {
    ScopedTmpfs volume(setup.dir / "noexec", /*noexec=*/true);
    if (!volume.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    const auto result = check((setup.dir / "noexec" / "jeux").string());
    expect_refused(result, ErrorKind::exec_not_allowed,
                   "ce volume est monté sans droit d'exécution (noexec) : les jeux ne pourraient pas y être lancés",
                   "noexec");
    EXPECT_TRUE(fs::is_directory(setup.dir / "noexec" / "jeux" / "KORVENDIL"));
    EXPECT_TRUE(fs::is_empty(setup.dir / "noexec" / "jeux" / "KORVENDIL"));
}

TEST_F(ValidateLibraryDir, AcceptsATmpfsVolume) {
    ScopedTmpfs volume(setup.dir / "tmpfs", /*noexec=*/false);
    if (!volume.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    env.mount_table = kProcessMountTable;  // the real table names the tmpfs
    const auto result = check((setup.dir / "tmpfs").string());
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_GT(result->free_bytes, 0u);
    // The tmpfs holds 8 MiB, or 8388608 bytes. A larger figure would mean the free space was
    // measured on another volume.
    EXPECT_LE(result->free_bytes, 8u << 20);
}

}  // namespace
}  // namespace korvendil::engine
