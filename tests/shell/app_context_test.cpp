/*
 * Checks the application context built from the test page assets and fixed build settings, then
 * the pieces around it: the development server address parser, the thread that builds the context
 * and the shell configuration derived from it. Most context tests build their own copy and stop at
 * once if that fails, since the later checks dereference it. The icon tests compare the context
 * with picture files that gdk-pixbuf loads from the folder named by KV_BUNDLE_ICON_FOLDER.
 */
#include "main/app_context.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include "main/run_app.hpp"

namespace korvendil::shell_tests {
// Must return the same object on each call, because the shell configuration test compares its
// address.
const main::platform::AssetTable& test_page_assets();
}

namespace korvendil::main {
namespace {

// The address ends in a slash, and the updater test expects a single slash where the endpoint path
// is joined to it. The second value is expected in the updater settings unchanged.
const BuildSettings kSettings{"https://service.example.org/", "a2V5"};

TEST(AppContext, HoldsTheLaunchersIdentityAndItsOneWindow) {
    auto context = build_app_context(shell_tests::test_page_assets(), kSettings);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->product_name, "KORVENDIL");
    EXPECT_EQ(context->package_name, "korvendil");
    EXPECT_EQ(context->version, "1.8.0");
    EXPECT_EQ(context->description, "KORVENDIL — launcher de jeux indépendants");
    EXPECT_EQ(context->identifier, "com.halbrecontier.korvendil");
    // Stops the test here on a wrong count, because front() on an empty list is undefined.
    ASSERT_EQ(context->windows.size(), 1u);
    const auto& window = context->windows.front();
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.address, "index.html");
    EXPECT_EQ(window.title, context->product_name);
    EXPECT_EQ(std::pair(window.width, window.height), std::pair(1280, 800));
    EXPECT_EQ(std::pair(window.min_width, window.min_height), std::pair(960, 600));
    EXPECT_EQ(window.background_rgba, 0x05070dffu);
    EXPECT_EQ(context->page_permissions, (std::vector<std::string>{"plugin:event|listen", "plugin:event|unlisten"}));
    EXPECT_EQ(context->development_server.host, "localhost");
    EXPECT_EQ(context->development_server.port, 1420);
    EXPECT_EQ(context->development_server.page_folder, "../dist");
}

TEST(AppContext, PoliciesAreExactlyTheLaunchersOwn) {
    auto context = build_app_context(shell_tests::test_page_assets(), kSettings);
    ASSERT_TRUE(context);
    // The exact length catches an edit in the middle of the policy, which the checks of its start
    // and end would miss.
    EXPECT_EQ(context->release_policy.size(), 279u);
    EXPECT_EQ(context->development_policy.size(), 387u);
    EXPECT_TRUE(context->release_policy.starts_with("default-src 'self' ipc: http://ipc.localhost; script-src 'self';"));
    EXPECT_TRUE(context->release_policy.ends_with("form-action 'none'; frame-ancestors 'none'"));

    std::string served = context->page_policy();
    std::string script_src = "script-src 'self'";
    // Rebuilds the expected directive: each script hash follows 'self' after one space, in the
    // order of the assets.
    for (auto hash : shell_tests::test_page_assets().global_script_hashes) script_src += " " + std::string(hash);
    EXPECT_NE(served.find(script_src + "; style-src 'self';"), std::string::npos) << served;
    // The served policy may differ from the release policy only by the hashes. The bare directive
    // has 17 characters, so a single hash of 53 characters would make script_src 71 long and the
    // policy 279 + 71 - 17 = 333.
    EXPECT_EQ(served.size(), 279u + script_src.size() - 17);
}

TEST(AppContext, UpdaterSettingsNameTheServiceAndTheBuildsKey) {
    auto context = build_app_context(shell_tests::test_page_assets(), kSettings);
    ASSERT_TRUE(context);
    // Compares the whole JSON text, so key order counts as well, and the double-brace placeholders
    // must come through unfilled.
    EXPECT_EQ(json::to_json_text(context->plugins),
              R"({"updater":{"endpoints":["https://service.example.org/api/v1/launcher/update?target={{target}})"
              R"(&arch={{arch}}&current_version={{current_version}}&bundle={{bundle_type}}"],"pubkey":"a2V5",)"
              R"("windows":{"installMode":"passive"}}})");
}

// The picture the build rendered under that bundle icon name, as gdk-pixbuf reads it.
GdkPixbuf* rendered_bundle_icon(const std::string& name) {
    // Drops the folder part: in "icons/32x32.png" the slash is at 5, so the name from 6 on,
    // "32x32.png", is kept. Without a slash, npos + 1 wraps to 0 and the whole name stays.
    std::string path = std::string(KV_BUNDLE_ICON_FOLDER) + "/" + name.substr(name.find('/') + 1);
    // Gives null when the file cannot be read. The caller owns the picture and must unref it.
    return gdk_pixbuf_new_from_file(path.c_str(), nullptr);
}

TEST(AppContext, BundleIconsAreTheLogoRenderedAtTheirSizes) {
    auto context = build_app_context(shell_tests::test_page_assets(), kSettings);
    ASSERT_TRUE(context);
    const std::vector<std::pair<std::string, int>> expected = {
        {"icons/32x32.png", 32}, {"icons/64x64.png", 64}, {"icons/128x128.png", 128},
        {"icons/128x128@2x.png", 256}, {"icons/icon.png", 512}};
    // Checked before the loop, which indexes both lists with the same i.
    ASSERT_EQ(context->bundle_icons.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(context->bundle_icons[i], expected[i].first);
        GdkPixbuf* picture = rendered_bundle_icon(expected[i].first);
        ASSERT_NE(picture, nullptr) << expected[i].first;
        // The "@2x" name stands for twice its stated size, so 128x128@2x is expected to be 256
        // pixels wide.
        EXPECT_EQ(gdk_pixbuf_get_width(picture), expected[i].second) << expected[i].first;
        EXPECT_EQ(gdk_pixbuf_get_height(picture), expected[i].second) << expected[i].first;
        EXPECT_TRUE(gdk_pixbuf_get_has_alpha(picture)) << expected[i].first;
        g_object_unref(picture);
    }
}

TEST(AppContext, DefaultWindowIconHoldsThePixelsOfTheThirtyTwoPixelIcon) {
    auto context = build_app_context(shell_tests::test_page_assets(), kSettings);
    ASSERT_TRUE(context);
    const auto& icon = context->default_window_icon;
    EXPECT_EQ(std::pair(icon.width, icon.height), std::pair(32, 32));
    // 32 x 32 pixels of 4 bytes each make 4096; the indexing below relies on it.
    ASSERT_EQ(icon.rgba.size(), 4096u);
    EXPECT_TRUE(icon.usable());

    GdkPixbuf* picture = rendered_bundle_icon("icons/32x32.png");
    ASSERT_NE(picture, nullptr);
    // The comparison goes byte by byte, so the file must also have four channels per pixel.
    ASSERT_EQ(gdk_pixbuf_get_n_channels(picture), 4);
    const guint8* pixels = gdk_pixbuf_read_pixels(picture);
    // gdk-pixbuf may pad its rows, so its row length is asked for, while the icon's rows are
    // packed at 32 * 4 = 128 bytes.
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(picture));
    // Differences are counted and checked once, so a wrong picture gives one failure instead of
    // thousands.
    std::size_t differing = 0;
    for (std::size_t y = 0; y < 32; ++y) {
        for (std::size_t x = 0; x < 32 * 4; ++x) differing += icon.rgba[y * 128 + x] != pixels[y * stride + x];
    }
    g_object_unref(picture);
    EXPECT_EQ(differing, 0u);
    // A drawing on a rounded tile: clear corners, an opaque heart.
    EXPECT_EQ(icon.rgba[3], 0);
    // The alpha byte of pixel (16, 16): (16 * 32 + 16) * 4 + 3 = 2115.
    EXPECT_EQ(icon.rgba[(16 * 32 + 16) * 4 + 3], 255);
}

TEST(DevelopmentServer, ParsesOnlyPlainHttpAddresses) {
    auto ok = parse_development_server("http://localhost:1420/");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->scheme, "http");
    EXPECT_EQ(ok->path, "/");
    // Without a port the address gets 80, the default for http.
    EXPECT_EQ(parse_development_server("http://127.0.0.1")->port, 80);
    // In order: no scheme, another scheme, an empty host, a port above 65535, a letter in the
    // port, a space in the host, and a colon with no port after it.
    for (std::string_view bad : {"localhost:1420", "ftp://localhost/", "http://:1420/", "http://localhost:99999/",
                                 "http://localhost:14a0/", "http://local host/", "http://localhost:/"}) {
        EXPECT_FALSE(parse_development_server(bad)) << bad;
    }
}

TEST(ContextThread, RunsTheBuildOnAThreadWithAnEightMebibyteStack) {
    std::size_t stack = 0;
    bool other_thread = false;
    pthread_t caller = pthread_self();
    auto built = build_context_on_thread([&]() -> Result<AppContext> {
        pthread_attr_t attr;
        // Reads the attributes of the running thread, so the size is the one it really got and not
        // the one asked for.
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        other_thread = !pthread_equal(caller, pthread_self());
        return build_app_context(shell_tests::test_page_assets(), kSettings);
    });
    ASSERT_TRUE(built);
    EXPECT_TRUE(other_thread);
    // At least, not exactly, as the system may round a stack size up.
    EXPECT_GE(stack, kContextThreadStack);

    auto failed = build_context_on_thread([]() -> Result<AppContext> { return fail(ErrorKind::unknown, "refus"); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "refus");
    // An exception that leaves a thread's function ends the process, so it has to be caught on the
    // building thread and come back as an error that carries its text.
    auto thrown = build_context_on_thread([]() -> Result<AppContext> { throw std::runtime_error("panne"); });
    ASSERT_FALSE(thrown);
    EXPECT_NE(thrown.error().message.find("panne"), std::string::npos);
}

TEST(ShellConfig, CarriesTheContextIntoTheShell) {
    auto context = build_app_context(shell_tests::test_page_assets(), kSettings);
    ASSERT_TRUE(context);
    auto config = shell_config_for(*context, RunAppParts{});
    EXPECT_EQ(config.application_id, "com.halbrecontier.korvendil");
    EXPECT_EQ(config.content_security_policy, context->page_policy());
    // Equal pointers mean that the configuration looks at the context's pixels without copying
    // them, so the context must outlive its use.
    EXPECT_EQ(config.icon.rgba.data(), context->default_window_icon.rgba.data());
    EXPECT_EQ(config.icon.rgba.size(), 4096u);
    EXPECT_EQ(config.assets, &shell_tests::test_page_assets());
    EXPECT_FALSE(config.developer_extras);
    // Expected to be set even though the parts passed in are empty.
    EXPECT_TRUE(config.on_second_instance);
    EXPECT_TRUE(config.startup_failure_prefix.starts_with("démarrage de KORVENDIL impossible"));
}

}  // namespace
}  // namespace korvendil::main
