// The setup step's rules: the service address, the XDG folders, the install
// kind, the built-in trusted keys and the manual-update flag.
#include <map>
#include <optional>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "log/log.hpp"
#include "main/install_kind.hpp"
#include "main/launcher_folders.hpp"
#include "main/service_address.hpp"
#include "manifest/keyring.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::main {
namespace {

EnvironmentAccess fake_environment(std::map<std::string, std::string> values) {
    auto shared = std::make_shared<std::map<std::string, std::string>>(std::move(values));
    return EnvironmentAccess{
        [shared](const char* name) -> std::optional<std::string> {
            auto found = shared->find(name);
            if (found == shared->end()) return std::nullopt;
            return found->second;
        },
        [](const char*, const char*) { return false; }};
}

TEST(ServiceAddress, FollowsTheAddressRule) {
    struct Case {
        const char* text;
        std::optional<ServiceAddress> expected;
    };
    const Case cases[] = {
        {"https://service.korvendil.example", ServiceAddress{"https://service.korvendil.example", "https://service.korvendil.example"}},
        {"https://Service.Example:8443/api//", ServiceAddress{"https://Service.Example:8443/api", "https://service.example:8443"}},
        {"https://127.0.0.1:9443", ServiceAddress{"https://127.0.0.1:9443", "https://127.0.0.1:9443"}},
        {"https://host:", ServiceAddress{"https://host:", "https://host:"}},  // an empty port is allowed
        {"http://service.example", std::nullopt},
        {"HTTPS://service.example", std::nullopt},
        {"service.example", std::nullopt},
        {"https://", std::nullopt},
        {"https:///path", std::nullopt},
        {"https://user@service.example", std::nullopt},
        {"https://service.example/a?b", std::nullopt},
        {"https://service.example/a#b", std::nullopt},
        {"https://service.example/a\\b", std::nullopt},
        {"https://serv_ice.example", std::nullopt},
        {"https://service.example:84a3", std::nullopt},  // then the host is the whole authority, ':' included
        {"https://:443", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = check_service_address(c.text);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(got->base, c.expected->base) << c.text;
            EXPECT_EQ(got->origin, c.expected->origin) << c.text;
        }
    }
}

TEST(LauncherFolders, TakeOnlyAbsoluteUtf8XdgValues) {
    auto folders = resolve_launcher_folders(
        fake_environment({{"XDG_DATA_HOME", "/data"}, {"XDG_CONFIG_HOME", "relative/config"}, {"XDG_STATE_HOME", ""},
                          {"XDG_CACHE_HOME", "/cache\xff"}}),
        "/home/ana");
    EXPECT_EQ(folders.data_dir, "/data/korvendil");
    EXPECT_EQ(folders.config_dir, "/home/ana/.config/korvendil");
    EXPECT_EQ(folders.cache_dir, "/home/ana/.cache/korvendil");
    EXPECT_EQ(folders.logs_dir, "/home/ana/.local/state/korvendil/logs");

    auto all_set = resolve_launcher_folders(fake_environment({{"XDG_STATE_HOME", "/st"}, {"XDG_CACHE_HOME", "/c"}}), "/h");
    EXPECT_EQ(all_set.data_dir, "/h/.local/share/korvendil");
    EXPECT_EQ(all_set.cache_dir, "/c/korvendil");
    EXPECT_EQ(all_set.logs_dir, "/st/korvendil/logs");
}

TEST(InstallKind, AppImageVariableWinsOverTheStamp) {
    struct Case {
        std::map<std::string, std::string> env;
        const char* stamp;
        std::optional<std::string> kind;
        const char* target;
        const char* bundle;  // the update check's package kind
    };
    const Case cases[] = {
        {{}, "", std::nullopt, "linux", "unknown"},
        {{}, "deb", "deb", "linux-deb", "deb"},
        {{}, "appimage", "appimage", "linux-appimage", "appimage"},
        {{}, "rpm", std::nullopt, "linux", "rpm"},
        {{}, "tar", std::nullopt, "linux", "unknown"},
        {{}, "RPM", std::nullopt, "linux", "unknown"},
        {{{"APPIMAGE", ""}}, "deb", "appimage", "linux-appimage", "appimage"},
        {{{"APPIMAGE", ""}}, "rpm", "appimage", "linux-appimage", "appimage"},
        {{{"APPIMAGE", "/opt/k.AppImage"}}, "", "appimage", "linux-appimage", "appimage"},
    };
    for (const auto& c : cases) {
        auto env = fake_environment(c.env);
        EXPECT_EQ(install_kind(env, c.stamp), c.kind) << c.stamp;
        EXPECT_EQ(updater_target(env, c.stamp), c.target) << c.stamp;
        EXPECT_EQ(bundle_type(env, c.stamp), c.bundle) << c.stamp;
    }
}

// The built-in list as the setup step reads it into the engine's keyring.
TEST(TrustedKeys, BuiltInListRules) {
    const std::string key = "\"" + std::string(43, 'A') + "=\"";  // 32 zero bytes
    struct Case {
        std::string list;
        std::vector<std::string> trusted;
        std::vector<std::string> revoked;
    };
    const Case cases[] = {
        {"[{\"key_id\": \"kv-2026-a\", \"public_key\": " + key + "}]", {"kv-2026-a"}, {}},
        {"[{\"key_id\": \"" + std::string(33, 'a') + "\", \"public_key\": " + key + "}, {\"key_id\": \"kv-b\", \"public_key\": " + key + "}]",
         {"kv-b"}, {}},
        {"[{\"key_id\": \"Kv-Upper\", \"public_key\": " + key + "}]", {}, {}},
        {"[{\"key_id\": \"kv-c\", \"public_key\": \"AAAA\"}]", {}, {}},
        {"[{\"key_id\": \"old key!\", \"revoked\": true}, {\"key_id\": \"kv-d\", \"public_key\": " + key + "}]",
         {"kv-d"}, {"old key!"}},
        {"[{\"key_id\": \"kv-e\", \"public_key\": " + key + "}, {\"public_key\": " + key + "}]", {}, {}},
        {"[{\"key_id\": \"x\", \"revoked\": true}, {\"key_id\": \"kv-f\"}]", {}, {}},
        {"{\"key_id\": \"kv-g\"}", {}, {}},
        {"not json", {}, {}},
    };
    for (const auto& c : cases) {
        auto keyring = manifest::read_keyring(c.list);
        std::vector<std::string> trusted;
        for (const auto& k : keyring.trusted_keys) trusted.push_back(k.key_id);
        EXPECT_EQ(trusted, c.trusted) << c.list;
        EXPECT_EQ(keyring.revoked_key_ids, c.revoked) << c.list;
    }
}

constexpr const char* kReadOnlyLine = "AppImage dans un dossier non modifiable";

TEST(ManualUpdates, OnlyAWritableAppImageFolderUpdatesInPlace) {
    test::TempDir dir;
    const pid_t pid = ::getpid();
    auto appimage = fake_environment({{"APPIMAGE", (dir / "KORVENDIL.AppImage").string()}});
    log::LogCapture log;

    EXPECT_FALSE(decide_manual_updates("appimage", appimage, pid));
    EXPECT_FALSE(std::filesystem::exists(dir / write_probe_name(pid))) << "the probe is removed";

    EXPECT_TRUE(decide_manual_updates("deb", appimage, pid));
    EXPECT_TRUE(decide_manual_updates(std::nullopt, fake_environment({}), pid));
    EXPECT_FALSE(log.contains(log::LogLevel::info, kReadOnlyLine)) << "other kinds are manual without a line";

    EXPECT_TRUE(decide_manual_updates("appimage", fake_environment({}), pid));
    EXPECT_TRUE(decide_manual_updates("appimage", fake_environment({{"APPIMAGE", "KORVENDIL.AppImage"}}), pid));

    // A leftover probe of this process id: creating it fails.
    test::write_file(dir / write_probe_name(pid), "");
    EXPECT_TRUE(decide_manual_updates("appimage", appimage, pid));
    EXPECT_TRUE(std::filesystem::exists(dir / write_probe_name(pid))) << "a file that was there stays";
    std::size_t lines = 0;
    for (const auto& record : log.records())
        if (record.target == "korvendil::updater" && record.message.find(kReadOnlyLine) != std::string::npos) ++lines;
    EXPECT_EQ(lines, 3u);
}

TEST(ManualUpdates, ReadOnlyAppImageFolderAnnouncesOnly) {
    test::TempDir dir;
    const auto folder = dir / "ro";
    std::filesystem::create_directories(folder);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0) GTEST_SKIP() << "mount refused";
    log::LogCapture log;
    bool manual = decide_manual_updates("appimage", fake_environment({{"APPIMAGE", (folder / "K.AppImage").string()}}),
                                        ::getpid());
    ::umount(folder.c_str());
    EXPECT_TRUE(manual);
    EXPECT_TRUE(log.contains(log::LogLevel::info, kReadOnlyLine));
}

}  // namespace
}  // namespace korvendil::main
