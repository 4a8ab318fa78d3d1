// The catalogue refresh, link and folder commands.
#include <filesystem>

#include "commands/link_commands.hpp"
#include "commands_fixture.hpp"

namespace korvendil::commands_test {
namespace {

using LinkCommands = CommandsTest;

// An address passes when it begins with one of the known https prefixes, or with the service's
// origin followed by a slash, and holds none of the refused characters. The origin is a parameter,
// so no engine or fixture is needed.
TEST(TrailerAddress, AcceptsVideoServicesAndTheServiceOnly) {
    const std::string origin = "https://service.test";
    struct Case {
        std::string address;
        bool accepted;
    };
    const Case cases[] = {
        {"https://www.youtube.com/watch?v=abc&t=3", true},
        {"https://youtube.com/watch?v=abc", true},
        {"https://youtu.be/abc", true},
        {"https://vimeo.com/123", true},
        {"https://player.vimeo.com/video/123", true},
        {"https://youtu.be/", true},  // the prefix alone matches
        {"https://www.youtube.com/watch?v=a b", false},
        {"https://vimeo.com/1\"onload", false},
        {"https://vimeo.com/<x>", false},
        {"https://vimeo.com/a\\b", false},
        {"http://www.youtube.com/watch?v=abc", false},
        {"https://www.youtube.com.evil.test/x", false},
        {"https://youtu.be", false},
        {"https://service.test/trailers/a.mp4", true},
        {"https://service.test/", true},
        {"https://service.test", false},
        {"https://service.testx/a", false},
        {"https://ailleurs.test/a", false},
    };
    for (const auto& c : cases) EXPECT_EQ(commands::trailer_address_accepted(c.address, origin), c.accepted) << c.address;
}

TEST_F(LinkCommands, OpenLinkOpensFixedPagesAndCheckedTrailers) {
    auto trailer = offered("lanterne");
    // The ampersand must reach the opener unchanged, as the first trailer case checks.
    trailer.trailer_url = "https://www.youtube.com/watch?v=lanterne&t=10";
    auto no_trailer = offered("sans-bande", 2);
    load_catalog({trailer, no_trailer});
    struct Case {
        const char* args;
        const char* opened;  // empty: refused with `message`
        const char* message;
    };
    // A target is a name matched exactly, so "Website" and a full address are both unknown. The
    // fixed pages ignore game_id, whether given or null. For a trailer, an absent and a null
    // game_id are refused alike, and an unknown game gets the same message as a game without a
    // trailer.
    const Case cases[] = {
        {R"({"target":"website"})", "https://korvendil.fr/", ""},
        {R"({"target":"privacy","game_id":"lanterne"})", "https://korvendil.fr/confidentialite/", ""},
        {R"({"target":"legal"})", "https://korvendil.fr/mentions-legales/", ""},
        {R"({"target":"download","game_id":null})", "https://korvendil.fr/linux/", ""},
        {R"({"target":"trailer","game_id":"lanterne"})", "https://www.youtube.com/watch?v=lanterne&t=10", ""},
        {R"({"target":"Website"})", "", "lien inconnu"},
        {R"({"target":"https://evil.test/"})", "", "lien inconnu"},
        {R"({"target":"trailer"})", "", "jeu manquant"},
        {R"({"target":"trailer","game_id":null})", "", "jeu manquant"},
        {R"({"target":"trailer","game_id":"sans-bande"})", "", "aucune bande-annonce"},
        {R"({"target":"trailer","game_id":"inconnu"})", "", "aucune bande-annonce"},
    };
    for (const auto& c : cases) {
        // The started programs add up over the cases, so each case is measured against the count
        // before its own call.
        std::size_t before = started_.commands().size();
        auto answer = call("open_link", c.args);
        auto started = started_.commands();
        if (*c.opened != '\0') {
            ASSERT_TRUE(answer.ok) << c.args << " " << text(answer.value);
            EXPECT_TRUE(answer.value.is_null());
            ASSERT_EQ(started.size(), before + 1) << c.args;
            EXPECT_EQ(started.back().program, "xdg-open");
            EXPECT_EQ(started.back().arguments, std::vector<std::string>{c.opened});
        } else {
            EXPECT_FALSE(answer.ok) << c.args;
            EXPECT_EQ(code_of(answer), "unknown") << c.args;
            EXPECT_EQ(message_of(answer), c.message) << c.args;
            EXPECT_EQ(started.size(), before) << c.args;
        }
    }
    // A fixed page needs no game and no address check, so the io code can only come from the
    // failed start.
    started_.fail_starts();
    auto refused = call("open_link", R"({"target":"website"})");
    EXPECT_EQ(code_of(refused), "io");
    EXPECT_TRUE(message_of(refused).starts_with("ouverture du lien : ")) << message_of(refused);
}

TEST_F(LinkCommands, FolderCommandsRecreateTheLibraryRootButNotTheLogs) {
    // The path is copied and the folder removed first, so its presence after the call proves that
    // the command created it.
    auto root = engine_->config.data_dir;
    std::filesystem::remove_all(root);
    auto library = call("open_library_folder");
    ASSERT_TRUE(library.ok) << text(library.value);
    EXPECT_TRUE(std::filesystem::is_directory(root));
    ASSERT_EQ(started_.commands().size(), 1u);
    EXPECT_EQ(started_.commands()[0].arguments, std::vector<std::string>{root.string()});

    // The logs folder gets the opposite treatment: while it is missing the command refuses, and it
    // succeeds once the test has created the folder.
    std::filesystem::remove_all(engine_->config.logs_dir);
    auto logs = call("open_logs_folder");
    EXPECT_EQ(code_of(logs), "invalid_path");
    EXPECT_EQ(message_of(logs), "dossier introuvable");
    std::filesystem::create_directories(engine_->config.logs_dir);
    EXPECT_TRUE(call("open_logs_folder").ok);
}

// Being offline is reported inside an ok answer, with a null sync time until a catalogue has been
// loaded.
TEST_F(LinkCommands, RefreshCatalogAnswersTheNetStatusAtOnce) {
    auto offline = call("refresh_catalog");
    ASSERT_TRUE(offline.ok);
    EXPECT_EQ(text(offline.value), R"({"last_sync_at":null,"online":false})");
    load_catalog({offered("lanterne")});
    auto online = call("refresh_catalog");
    EXPECT_EQ(text(*json::get_json_field(online.value, "online")), "true");
    // The time differs on each run, so only the presence of a string is checked.
    EXPECT_NE(json::get_json_str(online.value, "last_sync_at"), std::nullopt);
}

}  // namespace
}  // namespace korvendil::commands_test
