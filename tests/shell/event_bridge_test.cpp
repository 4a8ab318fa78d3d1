// The engine-event bridge: names, payloads in the shell's key order, and the
// window brought forward before "game-exited".
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main/event_bridge.hpp"
#include "main/shell_json.hpp"

namespace korvendil::main {
namespace {

using json::JsonValue;

struct RecordingTarget final : EventTarget {
    std::vector<std::string> log;  // "forward", or "<event> <payload text>"
    void emit(std::string_view event, const JsonValue& payload) override {
        log.push_back(std::string(event) + " " + json::to_json_text(payload));
    }
    void bring_main_window_forward() override { log.push_back("forward"); }
};

JsonValue parsed(std::string_view text) { return *json::parse_json(text); }

TEST(EventBridge, EveryKindBecomesItsPageEventWithSortedKeys) {
    const char* names[] = {"catalog-updated", "net-status",        "game-changed",     "game-exited",
                           "library-move",    "news-updated",      "community-updated", "presence-updated"};
    for (unsigned kind = 0; kind < 8; ++kind) {
        if (kind == 3) continue;
        RecordingTarget target;
        forward_engine_event(target, kind, parsed(R"({"z": 1, "a": {"y": [{"b": 2, "a": 1}], "x": null}, "m": "é"})"));
        ASSERT_EQ(target.log.size(), 1u) << kind;
        EXPECT_EQ(target.log[0], std::string(names[kind]) + R"( {"a":{"x":null,"y":[{"a":1,"b":2}]},"m":"é","z":1})");
    }
}

TEST(EventBridge, UnknownKindsAreDropped) {
    RecordingTarget target;
    forward_engine_event(target, 8, parsed("{}"));
    forward_engine_event(target, 4000000000u, parsed("{}"));
    EXPECT_TRUE(target.log.empty());
}

TEST(EventBridge, GameExitedBringsTheWindowForwardThenSendsTheCode) {
    struct Case {
        const char* payload;
        const char* sent;
    };
    const Case cases[] = {
        {R"({"game_id": "lanterne", "exit_code": 0})", R"(game-exited {"exit_code":0,"game_id":"lanterne"})"},
        {R"({"game_id": "lanterne", "exit_code": -11})", R"(game-exited {"exit_code":-11,"game_id":"lanterne"})"},
        {R"({"game_id": "lanterne", "exit_code": null})", R"(game-exited {"exit_code":null,"game_id":"lanterne"})"},
        {R"({"game_id": "lanterne"})", R"(game-exited {"exit_code":null,"game_id":"lanterne"})"},
    };
    for (const auto& c : cases) {
        RecordingTarget target;
        forward_engine_event(target, net::kEventGameExited, parsed(c.payload));
        EXPECT_EQ(target.log, (std::vector<std::string>{"forward", c.sent})) << c.payload;
    }
}

TEST(ShellJson, AValueThatCannotBeReadBackBecomesNull) {
    JsonValue::Object twice;
    twice.push_back({"k", json::json_uint(1)});
    twice.push_back({"k", json::json_uint(2)});
    EXPECT_TRUE(to_shell_json(JsonValue{twice}).is_null());

    JsonValue deep = json::json_array();
    for (int i = 0; i < 80; ++i) deep = json::json_array({deep});
    EXPECT_TRUE(to_shell_json(deep).is_null());

    // A number that is not finite is written as null inside the value.
    EXPECT_EQ(json::to_json_text(to_shell_json(json::make_json_object({{"x", json::json_float(1.0 / 0.0)}}))),
              R"({"x":null})");
}

// A written value (the catalogue's document) is shared as it stands, never
// read back; the members around it are read back and sorted as ever.
TEST(ShellJson, AWrittenValueIsSharedAsItStandsAndTheRestIsSortedAroundIt) {
    auto text = std::make_shared<const std::string>(R"({"games":[{"id":"a"}],"schema":1})");
    JsonValue::Object members;
    members.push_back({"net", parsed(R"({"online": true, "last": null})")});
    members.push_back({"catalog", json::json_verbatim(text)});
    members.push_back({"games", json::json_array({parsed(R"({"z": 1, "a": 2})")})});
    JsonValue shell = to_shell_json(JsonValue{std::move(members)});

    EXPECT_EQ(json::to_json_text(shell),
              R"({"catalog":{"games":[{"id":"a"}],"schema":1},"games":[{"a":2,"z":1}],"net":{"last":null,"online":true}})");
    const JsonValue* catalog = json::get_json_field(shell, "catalog");
    ASSERT_TRUE(catalog && catalog->as_verbatim());
    EXPECT_EQ(catalog->as_verbatim()->owner, text) << "the text is shared, not copied";
    EXPECT_EQ(catalog->as_verbatim()->text.data(), text->data());

    // Alone, or within an array, it is shared all the same; a value without one is read back as before.
    EXPECT_EQ(to_shell_json(json::json_verbatim(text)).as_verbatim()->owner, text);
    EXPECT_EQ(json::to_json_text(to_shell_json(json::json_array({json::json_verbatim(text), parsed(R"({"b":1,"a":0})")}))),
              R"([{"games":[{"id":"a"}],"schema":1},{"a":0,"b":1}])");
}

}  // namespace
}  // namespace korvendil::main
