#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json.hpp"

namespace korvendil::json {
namespace {

struct Handed {
    std::expected<JsonValue, JsonParseError> result;
    std::vector<JsonValue> elements;
};

Handed read_handing(std::string_view text) {
    Handed handed;
    handed.result = parse_json_bytes_handing(text, "games", [&](JsonValue& element) {
        handed.elements.push_back(std::move(element));
    });
    return handed;
}

// The handed elements put back in place of the emptied member.
JsonValue put_back(JsonValue root, std::vector<JsonValue> elements) {
    if (auto* members = root.as_object()) {
        for (JsonMember& member : *members) {
            if (member.key == "games" && member.value.as_array()) {
                EXPECT_TRUE(member.value.as_array()->empty());
                *member.value.as_array() = std::move(elements);
                return root;
            }
        }
    }
    EXPECT_TRUE(elements.empty());
    return root;
}

TEST(JsonHanding, GivesTheSameValueAsAWholeRead) {
    struct Case {
        std::string text;
        std::size_t handed;
    };
    const std::vector<Case> cases = {
        {R"({"schema":1,"games":[{"id":"a","t":{"fr":"\u00e9\"x\""}},[1,[2]],"s",null,-3.5],"after":true})", 5},
        {R"( { "games" : [ ] , "x" : [1] } )", 0},
        {R"({"g\u0061mes":[1,2]})", 2},
        {R"({"games":{"a":[1]}})", 0},
        {R"({"games":"[1]"})", 0},
        {R"([{"games":[1,2]}])", 0},
        {R"({"other":{"games":[1,2]},"games":[3]})", 1},
        {R"({"gamesx":[1],"game":[2]})", 0},
        {R"("games")", 0},
        {"{\"games\":[" + std::string(63, '[') + std::string(63, ']') + "]}", 1},
    };
    for (const Case& c : cases) {
        const auto whole = parse_json(c.text);
        ASSERT_TRUE(whole) << c.text;
        auto handed = read_handing(c.text);
        ASSERT_TRUE(handed.result) << c.text;
        EXPECT_EQ(handed.elements.size(), c.handed) << c.text;
        EXPECT_TRUE(json_values_equal(put_back(std::move(*handed.result), std::move(handed.elements)), *whole))
            << c.text;
    }
}

TEST(JsonHanding, RefusesExactlyAsAWholeReadAfterHandingWhatCameFirst) {
    struct Case {
        std::string text;
        std::size_t handed;
    };
    const std::vector<Case> cases = {
        {R"({"games":[1,2],"games":[]})", 2},
        {R"({"games":[1,2,]})", 2},
        {R"({"games":[1 2]})", 1},
        {R"({"games":[{"a":1,"a":2}]})", 0},
        {R"({"games":[1],"x":})", 1},
        {R"({"games":[1]} x)", 1},
        {R"({"games":[1,"\q"]})", 1},
        {"{\"games\":[1,\"\xC3\x28\"]}", 0},  // bytes checked before any reading
        {"{\"games\":[" + std::string(64, '[') + std::string(64, ']') + "]}", 0},
    };
    for (const Case& c : cases) {
        const auto whole = parse_json_bytes(c.text);
        auto handed = read_handing(c.text);
        ASSERT_FALSE(handed.result) << c.text;
        ASSERT_FALSE(whole) << c.text;
        EXPECT_STREQ(handed.result.error().message, whole.error().message) << c.text;
        EXPECT_EQ(handed.result.error().offset, whole.error().offset) << c.text;
        EXPECT_EQ(handed.elements.size(), c.handed) << c.text;
    }
}

TEST(JsonHanding, ReleasesEachElementWhateverTheSinkLeftInIt) {
    std::vector<std::string> seen;
    const auto result = parse_json_bytes_handing(R"({"games":[{"id":"a"},{"id":"b"},{"id":"c"}]})", "games",
                                                 [&](JsonValue& element) {
                                                     // Takes only part of the element.
                                                     auto id = get_json_str(element, "id");
                                                     ASSERT_TRUE(id);
                                                     seen.emplace_back(*id);
                                                     EXPECT_EQ(element.as_object()->size(), 1u);
                                                 });
    ASSERT_TRUE(result);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
    const JsonValue* games = get_json_field(*result, "games");
    ASSERT_TRUE(games && games->as_array());
    EXPECT_TRUE(games->as_array()->empty());
}

}  // namespace
}  // namespace korvendil::json
