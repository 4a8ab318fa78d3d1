// Settings, library folder and storage commands through the dispatch.
#include <filesystem>

#include "commands/settings_commands.hpp"
#include "commands_fixture.hpp"
#include "store/settings.hpp"

namespace korvendil::commands_test {
namespace {

using SettingsCommands = CommandsTest;

// The cases share one engine, so the language set by the second one must still stand after all the
// later ones. A refused patch changes nothing, not even through its valid members.
TEST_F(SettingsCommands, UpdateSettingsAppliesAPatchOrChangesNothing) {
    struct Case {
        const char* patch;
        const char* code;  // empty: accepted
        const char* message;
        const char* language;  // after the call
    };
    // In the third case `auto_update_games` is fine but "de" is not, so the whole patch is
    // refused. In the fifth "en" would be accepted alone, yet the bad `usage_stats` keeps the
    // language at "fr". A `library_dir` member and a patch that is not an object are accepted
    // without effect.
    const Case cases[] = {
        {R"({})", "", "", "system"},
        {R"({"language":"fr"})", "", "", "fr"},
        {R"({"language":"de","auto_update_games":false})", "unknown", "langue invalide", "fr"},
        {R"({"language":null})", "unknown", "langue invalide", "fr"},
        {R"({"usage_stats":"non","language":"en"})", "unknown", "valeur invalide", "fr"},
        {R"({"library_dir":"/ailleurs"})", "", "", "fr"},
        {R"("pas un objet")", "", "", "fr"},
    };
    for (const auto& c : cases) {
        auto answer = call("update_settings", json::make_json_object({{"patch", MUST(parse(c.patch))}}));
        if (*c.code == '\0') {
            ASSERT_TRUE(answer.ok) << c.patch << " " << text(answer.value);
            EXPECT_EQ(json::get_json_str(answer.value, "language").value_or(""), c.language);
            EXPECT_EQ(json::get_json_str(answer.value, "default_library_dir").value_or(""),
                      engine_->config.data_dir.string());
        } else {
            EXPECT_FALSE(answer.ok) << c.patch;
            EXPECT_EQ(code_of(answer), c.code) << c.patch;
            EXPECT_EQ(message_of(answer), c.message) << c.patch;
        }
        EXPECT_EQ(engine_->lock()->settings.language, c.language) << c.patch;
        // No patch may set the library folder, the "/ailleurs" one included; that is the work of
        // `set_library_dir`.
        EXPECT_FALSE(engine_->lock()->settings.library_dir.has_value());
    }
    auto settings = call("get_settings");
    ASSERT_TRUE(settings.ok);
    // The reply must be the engine's own settings view after the shell conversion, member for
    // member.
    EXPECT_EQ(text(settings.value),
              text(main::to_shell_json(engine::settings_view(*engine_))));
}

TEST_F(SettingsCommands, ChooseLibraryDirAnswersTheChosenFolderOrNull) {
    auto chosen = dir_.path() / "disque";
    std::filesystem::create_directories(chosen);
    {
        // The shell's mutex guards its answers; it is held only while they are queued and released
        // before the first call.
        std::lock_guard lock(shell_->mutex);
        shell_->answers.push_back(std::optional<std::string>(chosen.string()));
        shell_->answers.push_back(std::optional<std::string>{});
        // The five answers are a folder, a cancelled choice, an error from the chooser, a path
        // whose bytes 0xff 0xfe are not UTF-8, and a relative path. The last three must all end as
        // `invalid_path`.
        shell_->answers.push_back(std::unexpected(errors::make_core_error(ErrorKind::invalid_path, "pas UTF-8")));
        shell_->answers.push_back(std::optional<std::string>(std::string("/tmp/\xff\xfe")));
        shell_->answers.push_back(std::optional<std::string>(std::string("relatif/dossier")));
    }
    auto accepted = call("choose_library_dir");
    ASSERT_TRUE(accepted.ok) << text(accepted.value);
    EXPECT_EQ(json::get_json_str(accepted.value, "path").value_or(""), chosen.string());  // not the root
    EXPECT_NE(json::get_json_uint(accepted.value, "free_bytes"), std::nullopt);
    // The KORVENDIL folder is created inside the chosen one, while `path` still names the folder
    // the player picked.
    EXPECT_TRUE(std::filesystem::is_directory(chosen / "KORVENDIL"));

    auto cancelled = call("choose_library_dir");
    ASSERT_TRUE(cancelled.ok);
    // Cancelling is a successful call with a null value, not an error.
    EXPECT_TRUE(cancelled.value.is_null());

    auto refused = call("choose_library_dir");
    EXPECT_EQ(code_of(refused), "invalid_path");
    EXPECT_EQ(message_of(refused), "pas UTF-8");
    auto not_utf8 = call("choose_library_dir");
    EXPECT_EQ(code_of(not_utf8), "invalid_path");
    auto relative = call("choose_library_dir");
    EXPECT_EQ(code_of(relative), "invalid_path");
    EXPECT_EQ(message_of(relative), "choisissez un dossier d'un disque de cet ordinateur");

    // None left, then a post that cannot be made: both null.
    EXPECT_TRUE(call("choose_library_dir").value.is_null());
    shell_->refuse_post = true;
    auto unposted = call("choose_library_dir");
    EXPECT_TRUE(unposted.ok);
    EXPECT_TRUE(unposted.value.is_null());
    // The engine's environment says LANG=fr_CA.UTF-8.
    EXPECT_EQ(shell_->asked_in_french, std::vector<bool>(7, true));
    EXPECT_FALSE(engine_->lock()->settings.library_dir.has_value());  // choosing changes nothing
}

// Letter case and region do not matter: "FR" and "Fr-BE" are French. "f" and the empty text are
// too short to name the language and must give false.
TEST(ChooserLanguage, IsFrenchOnlyForAFrenchLocale) {
    struct Case {
        const char* locale;
        bool french;
    };
    for (auto c : {Case{"fr-CA", true}, Case{"FR", true}, Case{"fr", true}, Case{"f", false}, Case{"", false},
                   Case{"en-US", false}, Case{"Fr-BE", true}}) {
        EXPECT_EQ(commands::chooser_in_french(c.locale), c.french) << c.locale;
    }
}

// The first call moves the library to a KORVENDIL folder under the given path. The same call is
// refused once an installation is queued.
TEST_F(SettingsCommands, SetLibraryDirMovesTheLibraryAndRefusesWhileATaskWaits) {
    auto folder = dir_.path() / "nouvelle";
    std::filesystem::create_directories(folder);
    auto args = json::make_json_object(
        {{"path", json::make_json_string(folder.string())}, {"move_games", json::json_bool(true)}});
    auto moved = call("set_library_dir", args);
    ASSERT_TRUE(moved.ok) << text(moved.value);
    EXPECT_EQ(json::get_json_str(moved.value, "library_dir").value_or(""), (folder / "KORVENDIL").string());

    // The catalogue must hold the game before `install_game` can accept it, and that accepted
    // installation is the waiting task that makes the next call busy.
    load_catalog({offered("lanterne")});
    ASSERT_TRUE(call("install_game", R"({"game_id":"lanterne"})").ok);
    // The arguments are the ones accepted above, so they cannot be the cause of the refusal.
    auto busy = call("set_library_dir", args);
    EXPECT_EQ(code_of(busy), "busy");
    EXPECT_EQ(message_of(busy), "attendez la fin des téléchargements");
}

// Puts a file of 10 bytes in the image cache, then expects 10 before clearing and 0 in the reply
// to `clear_cache` itself, so that reply must be measured after the deletion.
TEST_F(SettingsCommands, StorageAndClearCacheReportTheFiguresAfterTheWork) {
    auto images = engine_->config.cache_dir / "images";
    std::filesystem::create_directories(images);
    {
        std::FILE* file = std::fopen((images / "a.img").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite("0123456789", 1, 10, file);
        // Closing flushes the buffered bytes; without it the size on disk could still be 0 when
        // the storage is measured.
        std::fclose(file);
    }
    auto before = call("get_storage_info");
    ASSERT_TRUE(before.ok);
    EXPECT_EQ(json::get_json_uint(before.value, "cache_bytes"), 10u);
    // The expected text is 15 bytes long: the brace, 13 for the quoted name and the colon. It
    // shows that `cache_bytes` comes first in the reply.
    EXPECT_EQ(text(before.value).substr(0, 15), "{\"cache_bytes\":");
    auto cleared = call("clear_cache");
    ASSERT_TRUE(cleared.ok);
    EXPECT_EQ(json::get_json_uint(cleared.value, "cache_bytes"), 0u);
    EXPECT_FALSE(std::filesystem::exists(images / "a.img"));
}

}  // namespace
}  // namespace korvendil::commands_test
