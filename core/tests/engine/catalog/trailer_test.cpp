/*
 * Checks which trailer address find_trailer_url hands out for a game id, before and after a
 * catalogue is applied to the engine. Anything but a usable https address of a listed game must
 * give nullopt.
 */
#include "engine/catalog/trailer.hpp"

#include <gtest/gtest.h>

#include "catalog_document_fixture.hpp"
#include "engine/catalog/catalog_apply.hpp"
#include "testing/engine/engine_fixture.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::engine {
namespace {

using testing::catalog_json;

TEST(FindTrailerUrl, GivesOnlyAPlainHttpsAddressOfAListedGame) {
    test::TempDir dir;
    testing::ManualTime time;
    testing::EventRecorder events;
    auto engine = testing::test_engine(dir.path(), {}, time, events);
    EXPECT_EQ(find_trailer_url(*engine, "lanterne"), std::nullopt);  // no catalogue yet

    ASSERT_TRUE(apply_catalog(*engine,
                              catalog_json({{.id = "lanterne", .trailer = "https://video.example/lanterne.mp4"},
                                            {.id = "brume"},
                                            {.id = "nu", .trailer = "https://"},
                                            {.id = "guillemet", .trailer = "https://video.example/a\\\"b"},
                                            {.id = "espace", .trailer = "https://video.example/a b"}}),
                              std::nullopt, kCatalogFromServer));
    struct Case {
        const char* game_id;
        std::optional<std::string> trailer;
    } cases[] = {
        {"lanterne", "https://video.example/lanterne.mp4"},
        {"brume", std::nullopt},      // listed without a trailer
        {"inconnu", std::nullopt},    // not listed
        {"nu", std::nullopt},         // the scheme alone
        {"guillemet", std::nullopt},  // a quote in the address
        {"espace", std::nullopt},     // a space in the address
    };
    // The game id is printed on failure to tell which row broke.
    for (const auto& c : cases) EXPECT_EQ(find_trailer_url(*engine, c.game_id), c.trailer) << c.game_id;
}

}  // namespace
}  // namespace korvendil::engine
