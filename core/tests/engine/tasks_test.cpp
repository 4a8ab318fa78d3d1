/*
 * Checks how the download queue is kept on disk and how the files around it are handled. A record
 * built from a catalog release is saved as a JSON array in tasks.json, read back, and compared
 * both as text and as values. Hand-written files then show what reading tolerates: a bad element
 * is dropped with a warning, a bad optional member falls back to a default, and an unusable file
 * is reported as unreadable rather than absent. The remaining tests cover the guards on deletion:
 * which partial downloads may go, which folders count as a game's own, and how a failed removal is
 * reported.
 */
#include "engine/tasks.hpp"

#include <cerrno>

#include <gtest/gtest.h>

#include "engine/catalog.hpp"
#include "json/json.hpp"
#include "log/log.hpp"
#include "testing/engine/engine_fixture.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::engine {
namespace {

namespace fs = std::filesystem;
using korvendil::testing::read_file;
using korvendil::testing::TempDir;
using korvendil::testing::write_file;

// 26 characters of upper-case base 32, the form the reader and the partial download removal
// accept. The refused ids further down are mostly small variations of it.
constexpr const char* kReleaseId = "01HZX3V8Q2K7M9N4P6R8S0T2VW";

// The byte counts and `auto_` differ from what the reader falls back to (0 and false), so a member
// lost while saving or reading shows up as a difference.
TaskRecord sample_task(std::string game_id) {
    return TaskRecord{.game_id = std::move(game_id),
                      .release_id = kReleaseId,
                      .version = "1.2.0",
                      .kind = "update",
                      .phase = "downloading",
                      .bytes_done = 500,
                      .bytes_total = 9000,
                      .error = std::nullopt,
                      .created_at = "2024-05-01T10:00:00Z",
                      .updated_at = "2024-05-01T10:05:00Z",
                      .auto_ = true};
}

// Parses and re-serialises the file so that comparisons ignore its whitespace but still see the
// order of members. Text that does not parse gives a marker, which makes the comparison fail
// instead of dereferencing an empty result.
std::string compact(const fs::path& path) {
    auto value = json::parse_json(read_file(path));
    return value ? json::to_json_text(*value) : std::string("<not JSON>");
}

TEST(NewTask, TakesTheReleaseAndTheTimeNow) {
    testing::ManualTime time(1714557600);  // 2024-05-01T10:00:00Z
    // The size becomes `bytes_total`; the revision has no counterpart in the task.
    CatalogRelease release{.game_id = "jeu", .id = kReleaseId, .version = "2.0.0", .revision = 4, .size = 123456};
    TaskRecord task = new_task(release, kKindInstall, false, time.engine_time());
    // A new task starts queued with nothing downloaded, and both timestamps come from the same
    // manual clock.
    EXPECT_EQ(task, (TaskRecord{.game_id = "jeu",
                                .release_id = kReleaseId,
                                .version = "2.0.0",
                                .kind = "install",
                                .phase = "queued",
                                .bytes_done = 0,
                                .bytes_total = 123456,
                                .error = std::nullopt,
                                .created_at = "2024-05-01T10:00:00Z",
                                .updated_at = "2024-05-01T10:00:00Z",
                                .auto_ = false}));
}

TEST(TasksFile, SavesMembersInOrderAndReadsBackTheSameQueue) {
    TempDir dir(TempDir::Place::memory);
    std::vector<TaskRecord> tasks{sample_task("premier"), sample_task("second")};
    // The second record takes the other branch of the two optional-looking members: an error
    // object instead of null, and false instead of true.
    tasks[1].error = CoreError{"téléchargement : coupure", ErrorKind::network};
    tasks[1].auto_ = false;
    save_tasks(dir.path(), tasks);

    // Compared as text because a round trip alone would not notice renamed or reordered members.
    // `auto_` is stored as "auto", and an error is written with its code before its message.
    EXPECT_EQ(compact(dir / "tasks.json"),
              std::string(R"([{"game_id":"premier","release_id":")") + kReleaseId +
                  R"(","version":"1.2.0","kind":"update","phase":"downloading","bytes_done":500,)"
                  R"("bytes_total":9000,"error":null,"created_at":"2024-05-01T10:00:00Z",)"
                  R"("updated_at":"2024-05-01T10:05:00Z","auto":true},{"game_id":"second","release_id":")" +
                  kReleaseId +
                  R"(","version":"1.2.0","kind":"update","phase":"downloading","bytes_done":500,)"
                  R"("bytes_total":9000,"error":{"code":"network","message":"téléchargement : coupure"},)"
                  R"("created_at":"2024-05-01T10:00:00Z","updated_at":"2024-05-01T10:05:00Z","auto":false}])");
    // This was the first save into an empty folder, so the backup holds the content just written,
    // not that of an earlier save.
    EXPECT_EQ(read_file(dir / "tasks.json.bak"), read_file(dir / "tasks.json"));

    auto read = read_tasks_file(dir / "tasks.json");
    ASSERT_TRUE(read.is_loaded());
    EXPECT_EQ(*read.value(), tasks);
}

TEST(TasksFile, SavingAnEmptyQueueWritesAnEmptyArray) {
    TempDir dir(TempDir::Place::memory);
    save_tasks(dir.path(), {});
    // Read raw rather than through `compact`, which also pins the final newline.
    EXPECT_EQ(read_file(dir / "tasks.json"), "[]\n");
    auto read = read_tasks_file(dir / "tasks.json");
    // An empty queue counts as loaded, unlike a file that does not exist.
    ASSERT_TRUE(read.is_loaded());
    EXPECT_TRUE(read.value()->empty());
}

TEST(TasksFile, AFailedSaveIsLoggedAndLeavesNothingBehind) {
    TempDir dir(TempDir::Place::memory);
    // A regular file stands where the target folder should be, so nothing can be created beneath
    // it and the save must fail. The failure reaches the log and the caller carries on.
    write_file(dir / "config", "a file where the folder should be");
    log::LogCapture logs;
    save_tasks(dir / "config", std::vector<TaskRecord>{sample_task("jeu")});
    EXPECT_TRUE(logs.contains(log::LogLevel::warning, "file des tâches non enregistrée : "));
    EXPECT_EQ(read_file(dir / "config"), "a file where the folder should be");
}

// Each damaged element sits between two good ones; only it is dropped.
TEST(TasksFile, DropsEachDamagedElementAlone) {
    // Has each member the reader requires. The timestamps "a" and "b" are accepted, so they have
    // to be strings but not real dates.
    const std::string good = std::string(R"({"game_id":"bon","release_id":")") + kReleaseId +
                             R"(","version":"1.0.0","kind":"install","phase":"queued","bytes_done":1,)"
                             R"("bytes_total":2,"error":null,"created_at":"a","updated_at":"b","auto":false})";
    // Returns the good element with one member replaced. `value` is JSON text, so a string needs
    // its own quotes: `"3"` here puts in the number 3. A key that is not present would leave the
    // element good and defeat the case.
    auto with = [&](std::string_view key, std::string_view value) {
        auto element = json::parse_json(good);
        for (auto& m : *element->as_object())
            if (m.key == key) m.value = *json::parse_json(value);
        return json::to_json_text(*element);
    };
    auto without = [&](std::string_view key) {
        auto element = json::parse_json(good);
        std::erase_if(*element->as_object(), [&](const json::JsonMember& m) { return m.key == key; });
        return json::to_json_text(*element);
    };
    // Three sorts of damage: a wrong JSON type, a value outside the accepted set or form, and a
    // missing member. The ids matter most because they end up in paths, so "../" must not get
    // through.
    const std::string damaged[] = {
        R"("not an object")",
        with("kind", R"("reinstall")"),
        with("game_id", R"("Mon_Jeu")"),
        with("game_id", R"("../../etc")"),
        with("release_id", R"("../../../../../../../../../")"),
        with("release_id", R"("01hzx3v8q2k7m9n4p6r8s0t2vw")"),
        with("version", "3"),
        with("phase", "null"),
        with("created_at", "12"),
        without("game_id"),
        without("release_id"),
        without("kind"),
        without("updated_at"),
    };
    TempDir dir(TempDir::Place::memory);
    for (const auto& element : damaged) {
        // The damaged element has index 1 counted from zero, which is the number the warning must
        // name. Two survivors show that reading went on past it.
        write_file(dir / "tasks.json", "[" + good + "," + element + "," + good + "]");
        log::LogCapture logs;
        auto read = read_tasks_file(dir / "tasks.json");
        ASSERT_TRUE(read.is_loaded()) << element;
        EXPECT_EQ(read.value()->size(), 2u) << element;
        EXPECT_TRUE(logs.contains(log::LogLevel::warning, "élément 1")) << element;
    }
}

TEST(TasksFile, ReadsLenientMembersWithTheirDefaults) {
    // Left without its closing brace: each case appends members that begin with a comma, and the
    // brace is added when the file is written.
    const std::string base = std::string(R"({"game_id":"jeu","release_id":")") + kReleaseId +
                             R"(","version":"v","kind":"repair","phase":"anything","created_at":"a","updated_at":"b")";
    // Damage in these members never costs the element. -5 and 7.5 are not unsigned integers and
    // read as 0, and "yes" is not a boolean and reads as false. An unrecognised error code is kept
    // as `unknown` with an empty message, while an error without a code, or one that is not an
    // object, becomes no error.
    struct Case {
        std::string members;
        std::uint64_t bytes_done;
        std::optional<CoreError> error;
        bool auto_;
    } cases[] = {
        {R"(,"bytes_done":-5,"auto":"yes")", 0, std::nullopt, false},
        {R"(,"bytes_done":7.5,"error":null,"auto":true)", 0, std::nullopt, true},
        {R"(,"bytes_done":42,"error":{"code":"pas_un_code"})", 42, CoreError{"", ErrorKind::unknown}, false},
        {R"(,"error":{"code":"disk_space","message":"disque plein"})", 0, CoreError{"disque plein", ErrorKind::disk_space}, false},
        {R"(,"error":{"message":"sans code"})", 0, std::nullopt, false},
        {R"(,"error":"texte")", 0, std::nullopt, false},
    };
    TempDir dir(TempDir::Place::memory);
    for (const auto& c : cases) {
        write_file(dir / "tasks.json", "[" + base + c.members + "}]");
        auto read = read_tasks_file(dir / "tasks.json");
        ASSERT_TRUE(read.is_loaded()) << c.members;
        ASSERT_EQ(read.value()->size(), 1u) << c.members;
        const TaskRecord& task = read.value()->front();
        // The phase may be any string, whereas an unknown kind drops the element.
        EXPECT_EQ(task.phase, "anything");
        EXPECT_EQ(task.bytes_done, c.bytes_done) << c.members;
        // No case supplies `bytes_total`, so this is the default for a missing count.
        EXPECT_EQ(task.bytes_total, 0u) << c.members;
        EXPECT_EQ(task.error, c.error) << c.members;
        EXPECT_EQ(task.auto_, c.auto_) << c.members;
    }
}

TEST(TasksFile, OutcomesOfUnusableFiles) {
    TempDir dir(TempDir::Place::memory);
    EXPECT_TRUE(read_tasks_file(dir / "tasks.json").is_absent());
    // In turn: an object instead of an array, a truncated array, a JSON string that merely
    // contains "[]", and a byte that is invalid in UTF-8 before an otherwise good array.
    for (std::string_view text : {R"({"tasks": []})", "[1,", "\"[]\"", "\xff[]"}) {
        write_file(dir / "tasks.json", text);
        EXPECT_TRUE(read_tasks_file(dir / "tasks.json").is_unreadable()) << text;
    }
    // A folder at the path exists, so it must not pass for an absent file.
    fs::create_directory(dir / "folder.json");
    EXPECT_TRUE(read_tasks_file(dir / "folder.json").is_unreadable());
}

TEST(TasksFile, AFileOverTheSizeCapIsUnreadable) {
    TempDir dir(TempDir::Place::temp);
    write_file(dir / "tasks.json", "[]");
    // One byte more than 64 MiB (64 * 1024 * 1024 = 67108864).
    fs::resize_file(dir / "tasks.json", 67108864 + 1);  // sparse: no real bytes written
    EXPECT_TRUE(read_tasks_file(dir / "tasks.json").is_unreadable());
}

TEST(PartialDownload, RemovesBothFilesOfAValidReleaseOnly) {
    TempDir dir(TempDir::Place::memory);
    const fs::path downloads = dir / "Downloads";
    write_file(downloads / (std::string(kReleaseId) + ".zip.part"), "part");
    write_file(downloads / (std::string(kReleaseId) + ".zip.meta"), "meta");
    // Differs from the release being removed in its last character alone, so a loose match would
    // delete it too.
    write_file(downloads / "01HZX3V8Q2K7M9N4P6R8S0T2VX.zip.part", "another release");

    EXPECT_EQ(partial_download_meta_path(dir.path(), kReleaseId), downloads / (std::string(kReleaseId) + ".zip.meta"));
    // Takes the root folder; "Downloads" is added by the function, as in the path check above.
    remove_partial_download(dir.path(), kReleaseId);
    EXPECT_FALSE(fs::exists(downloads / (std::string(kReleaseId) + ".zip.part")));
    EXPECT_FALSE(fs::exists(downloads / (std::string(kReleaseId) + ".zip.meta")));
    EXPECT_TRUE(fs::exists(downloads / "01HZX3V8Q2K7M9N4P6R8S0T2VX.zip.part"));
    remove_partial_download(dir.path(), kReleaseId);  // nothing left: no error either
}

TEST(PartialDownload, RefusedReleaseIdsDeleteNothing) {
    const std::string refused[] = {
        "01hzx3v8q2k7m9n4p6r8s0t2vw",   // lower case
        "01HZX3V8Q2K7M9N4P6R8S0T2V",    // 25 characters
        "01HZX3V8Q2K7M9N4P6R8S0T2VWX",  // 27 characters
        "01HZX3V8Q2K7M9N4P6R8S0T2VO",   // O is not base 32
        "../../../../../../victim/ab",  // would leave Downloads
    };
    TempDir dir(TempDir::Place::memory);
    for (const auto& id : refused) {
        // The path functions build a path even from a refused id, so the check has to sit in the
        // removal itself. The files are planted exactly where an unchecked removal would look.
        const fs::path part = partial_download_path(dir / "root", id);
        const fs::path meta = partial_download_meta_path(dir / "root", id);
        write_file(part, "part");
        write_file(meta, "meta");
        remove_partial_download(dir / "root", id);
        EXPECT_TRUE(fs::exists(part)) << id;
        EXPECT_TRUE(fs::exists(meta)) << id;
    }
}

TEST(GameFolderInRoots, MatchesOnlyRootGamesAndTheGameId) {
    const std::vector<fs::path> roots{"/media/disque/KORVENDIL", "/home/joueur/.local/share/korvendil"};
    // The folder must be a root, then "Games", then the game id, compared piece by piece without
    // touching the disk. Doubled and trailing slashes do not matter, but ".." is not resolved:
    // "Games/../Games/jeu" is refused although it leads to the right folder. The parent and
    // anything deeper are refused as well.
    struct Case {
        fs::path install_dir;
        bool expected;
    } cases[] = {
        {"/home/joueur/.local/share/korvendil/Games/jeu", true},
        {"/media/disque/KORVENDIL//Games/jeu/", true},
        {"/media/disque/KORVENDIL/Games/autre", false},
        {"/media/disque/KORVENDIL/Games", false},
        {"/media/disque/KORVENDIL/Games/jeu/sub", false},
        {"/media/disque/KORVENDIL/Games/../Games/jeu", false},
        {"/elsewhere/Games/jeu", false},
    };
    for (const auto& c : cases) EXPECT_EQ(game_folder_in_roots(roots, "jeu", c.install_dir), c.expected) << c.install_dir;
    // With no roots there is nothing a folder could belong to.
    EXPECT_FALSE(game_folder_in_roots({}, "jeu", "/media/disque/KORVENDIL/Games/jeu"));
}

TEST(UninstallError, WrapsAFailedDeletionWithItsContext) {
    // A successful deletion passes through as success.
    EXPECT_TRUE(uninstall_error(IoResult<void>{}).has_value());
    auto denied = uninstall_error(IoResult<void>(errors::io_error_from(EACCES)));
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().kind, ErrorKind::io);
    // The message is the context, then the kind of I/O error, then the system's number, which is
    // 13 for EACCES on Linux.
    EXPECT_EQ(denied.error().message, "suppression du jeu : PermissionDenied (code 13)");
    auto full = uninstall_error(IoResult<void>(errors::io_error_from(ENOSPC)));
    ASSERT_FALSE(full);
    // A full disk gets its own kind instead of the general `io`, so callers can tell it apart.
    EXPECT_EQ(full.error().kind, ErrorKind::disk_space);
}

}  // namespace
}  // namespace korvendil::engine
