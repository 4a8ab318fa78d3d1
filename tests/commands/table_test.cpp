// The command table as data: the names the dispatch recognises, and the
// argument decoding's texts.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "commands/args.hpp"
#include "commands/table.hpp"

namespace korvendil::commands {
namespace {

// Checks each row against the limits the lookup relies on, then the table as a whole. A command
// added or removed must come with a change of `kCommandCount`, and a name outside the length
// bounds needs the bounds changed.
TEST(CommandTable, HoldsFortyNineDistinctNamesOfSevenToNineteenBytes) {
    auto table = command_table();
    // An ASSERT, because `front()` and `back()` below need a table that is not empty.
    ASSERT_EQ(table.size(), kCommandCount);
    std::set<std::string_view> names;
    for (const auto& row : table) {
        EXPECT_GE(row.name.size(), kShortestCommandName) << row.name;
        EXPECT_LE(row.name.size(), kLongestCommandName) << row.name;
        // Addresses are compared, so the lookup must return the table's own row and not a copy.
        // Two rows with the same name could not both pass, as one name finds one row.
        EXPECT_EQ(find_command(row.name), &row) << row.name;
        names.insert(row.name);
        for (const auto& arg : row.args) {
            // Argument keys are written without capitals; a payload with `gameId` therefore does
            // not supply `game_id`, as a decoding case below shows.
            EXPECT_EQ(arg.key.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string_view::npos);
            // A row that takes a JSON argument must bring its own refusal text. The other rows are
            // not held to this.
            if (arg.type == ArgType::json) {
                EXPECT_FALSE(row.json_refusal.empty()) << row.name;
            }
        }
    }
    EXPECT_EQ(names.size(), kCommandCount);
    // Fixes both ends of the table's order, so a new row belongs between them.
    EXPECT_EQ(table.front().name, "bootstrap");
    EXPECT_EQ(table.back().name, "chat_report");
}

// A name must match byte for byte: no folding of case, no trimming of spaces, no prefixes and no
// other separators.
TEST(CommandTable, MatchesOnlyExactNames) {
    // Nearly all of these have a permitted length, so the length alone cannot reject them:
    // "bootstra" has 8 bytes and "chat_set_pseudonymx" 19. The empty name is the one below the
    // bounds, and "chat_me" is the one that must be found.
    for (auto name : {"Bootstrap", "bootstrap ", " bootstrap", "bootstra", "bootstrapp", "BOOTSTRAP", "getnews",
                      "chat_me", "chat_set_pseudonymx", "install-game", "installGame", ""}) {
        const CommandRow* row = find_command(name);
        if (std::string_view(name) == "chat_me") {
            EXPECT_NE(row, nullptr);  // 7 bytes, the shortest name
        } else {
            EXPECT_EQ(row, nullptr) << name;
        }
    }
    EXPECT_NE(find_command("chat_set_pseudonym"), nullptr);  // 18 bytes
    EXPECT_NE(find_command("open_library_folder"), nullptr);  // 19 bytes, the longest
    // 6 bytes, one under the shortest name; the next has 20, one over the longest.
    EXPECT_EQ(find_command("abcdef"), nullptr);
    EXPECT_EQ(find_command("open_library_folder_"), nullptr);
}

// Samples rows of the three run modes, inline, pool and own pool, with the states each one asks
// for. Changing where a command runs or what it needs must be matched here.
TEST(CommandTable, CarriesTheRunModesAndStatesOfItsCommands) {
    struct Case {
        std::string_view name;
        RunMode mode;
        std::vector<StateKind> states;
    };
    // The order of the states is part of the check: `launch_game` lists the handle before the app,
    // `choose_library_dir` the app before the handle.
    const Case cases[] = {
        {"bootstrap", RunMode::inline_work, {StateKind::app, StateKind::updater}},
        {"get_diagnostics", RunMode::pool, {StateKind::app}},
        {"launch_game", RunMode::pool, {StateKind::handle, StateKind::app}},
        {"track_view", RunMode::own_pool, {StateKind::app}},
        {"choose_library_dir", RunMode::own_pool, {StateKind::app, StateKind::handle}},
        {"open_link", RunMode::inline_work, {StateKind::app}},
        {"updater_install", RunMode::inline_work, {StateKind::handle, StateKind::app, StateKind::updater}},
        {"track_news", RunMode::own_pool, {StateKind::app}},
    };
    for (const auto& c : cases) {
        const CommandRow* row = find_command(c.name);
        ASSERT_NE(row, nullptr) << c.name;
        EXPECT_EQ(row->mode, c.mode) << c.name;
        // The row's states are copied into a vector so that they compare element by element, in
        // order, with the expected ones.
        EXPECT_EQ(std::vector<StateKind>(row->states.begin(), row->states.end()), c.states) << c.name;
    }
}

// The parse result is read without a check, so the text must be valid JSON.
json::JsonValue object(std::string_view text) { return *json::parse_json(text); }

// Calls the decoder directly with a row's name and arguments, so no engine or service is involved.
// The whole message is compared, including the key and command it names.
TEST(ArgumentDecoding, RefusesEachBadArgumentWithTheShellText) {
    struct Case {
        std::string_view command;
        std::string_view payload;
        std::string expected;
    };
    // Three kinds of refusal are told apart. A missing key is named as such, but null for a
    // required string is a wrong type. A whole number out of range is a wrong value: 256 and -1
    // for a u8 (0 to 255), 4294967296 for a u32, one above its top. 2.5 is a wrong type whatever
    // its size. A bad list element, the 3 in ["A",3], is reported under the list's key.
    const Case cases[] = {
        {"install_game", R"({"gameId":"lanterne"})",
         "invalid args `game_id` for command `install_game`: command install_game missing required key game_id"},
        {"install_game", R"({"game_id":null})",
         "invalid args `game_id` for command `install_game`: invalid type: null, expected a string"},
        {"install_game", R"({"game_id":7})",
         "invalid args `game_id` for command `install_game`: invalid type: integer `7`, expected a string"},
        {"get_diagnostics", R"({"refresh":"yes"})",
         "invalid args `refresh` for command `get_diagnostics`: invalid type: string \"yes\", expected a boolean"},
        {"rate_game", R"({"game_id":"a","score":256})",
         "invalid args `score` for command `rate_game`: invalid value: integer `256`, expected u8"},
        {"rate_game", R"({"game_id":"a","score":-1})",
         "invalid args `score` for command `rate_game`: invalid value: integer `-1`, expected u8"},
        {"rate_game", R"({"game_id":"a","score":2.5})",
         "invalid args `score` for command `rate_game`: invalid type: floating point `2.5`, expected u8"},
        {"get_reviews", R"({"game_id":"a","page":4294967296})",
         "invalid args `page` for command `get_reviews`: invalid value: integer `4294967296`, expected u32"},
        {"report_review", R"({"review_id":"12","reason":"spam"})",
         "invalid args `review_id` for command `report_review`: invalid type: string \"12\", expected u64"},
        {"mark_news_read", R"({"ids":["A",3]})",
         "invalid args `ids` for command `mark_news_read`: invalid type: integer `3`, expected a string"},
        {"mark_news_read", R"({"all":true})",
         "invalid args `ids` for command `mark_news_read`: command mark_news_read missing required key ids"},
        {"set_library_dir", R"({"path":"/x"})",
         "invalid args `move_games` for command `set_library_dir`: command set_library_dir missing required key "
         "move_games"},
        {"update_settings", R"({})",
         "invalid args `patch` for command `update_settings`: command update_settings missing required key patch"},
    };
    for (const auto& c : cases) {
        const CommandRow* row = find_command(c.command);
        ASSERT_NE(row, nullptr);
        // The name is passed along with the arguments because the refusal text quotes it.
        auto decoded = decode_args(row->name, row->args, Payload{object(c.payload)});
        ASSERT_FALSE(decoded.has_value()) << c.payload;
        EXPECT_EQ(decoded.error(), c.expected);
    }
}

// An optional `score` may be missing or null without failing the call, while `game_id` is still
// read. A 0 must stay a number, since for `rate_game` it is a score and null takes the score back.
TEST(ArgumentDecoding, TakesOptionalArgumentsAsAbsentWhenNullOrMissing) {
    const CommandRow* row = find_command("rate_game");
    for (auto payload : {R"({"game_id":"a"})", R"({"game_id":"a","score":null})"}) {
        auto decoded = decode_args(row->name, row->args, Payload{object(payload)});
        ASSERT_TRUE(decoded.has_value()) << decoded.error();
        EXPECT_EQ(decoded->text("game_id"), "a");
    }
    auto zero = decode_args(row->name, row->args, Payload{object(R"({"game_id":"a","score":0})")});
    ASSERT_TRUE(zero.has_value());
    EXPECT_EQ(zero->number("score"), 0u);
    // 255 is the top of a u8 and decodes. The limit of 5 is not the decoder's concern: the command
    // itself refuses a 6 with its own message.
    auto top = decode_args(row->name, row->args, Payload{object(R"({"game_id":"a","score":255})")});
    ASSERT_TRUE(top.has_value());
    EXPECT_EQ(top->number("score"), 255u);

    // A JSON argument takes any value, null included, but must be there.
    const CommandRow* settings = find_command("update_settings");
    // Null is a value here, so the key counts as present; the empty object among the cases above
    // was refused for the missing `patch`.
    auto patch = decode_args(settings->name, settings->args, Payload{object(R"({"patch":null})")});
    ASSERT_TRUE(patch.has_value());
    EXPECT_TRUE(patch->json("patch").is_null());
}

// A bytes payload has no keys to look up, so it is refused as soon as an argument is wanted, and
// the message names the first one. What the bytes hold does not matter.
TEST(ArgumentDecoding, RefusesABytesPayloadAtTheFirstArgumentOnly) {
    const CommandRow* report = find_command("report_review");
    auto decoded = decode_args(report->name, report->args, Payload{BytesPayload{"\x01\x02"}});
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(),
              "invalid args `review_id` for command `report_review`: command report_review expected a value for key "
              "review_id but the IPC call used a bytes payload");
    const CommandRow* bootstrap = find_command("bootstrap");
    // `bootstrap` takes no arguments, so nothing is looked up and the same kind of payload is
    // accepted.
    EXPECT_TRUE(decode_args(bootstrap->name, bootstrap->args, Payload{BytesPayload{"x"}}).has_value());
}

}  // namespace
}  // namespace korvendil::commands
