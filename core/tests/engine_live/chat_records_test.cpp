/*
 * Checks how JSON from the chat service turns into the records and replies built from it,
 * comparing exact JSON text so that member order and defaults are covered too. Single records come
 * first: a fault in a required member drops the whole record, while a fault in an optional one
 * becomes null, false or a default. The later tests hand whole bodies, or a refusal, to the reply
 * functions, which apply the same record rules to each list element they look at. The tests share
 * only constants and text builders, so they can run in any order.
 */
#include "engine_live/chat_records.hpp"

#include <gtest/gtest.h>

#include <string>

#include "engine_live/chat_replies.hpp"
#include "json/json.hpp"

namespace korvendil::engine_live {
namespace {

using json::JsonValue;

// 32 lowercase hex digits. The refused ids below each break one rule of this form: upper case, 31
// digits, 33 digits, or a final g.
constexpr const char* kId = "5f0c2a9e41b7d3086e1f4a2c9b7d5e30";

// The result is dereferenced unchecked, so a row's text must be well-formed JSON even when the
// record in it is bad. Malformed text is tried through feed_reply, which takes the raw body.
JsonValue parse(const std::string& text) { return *json::parse_json(text); }

// The word for an empty result has no quotes or braces, so it can't be mistaken for a record's
// JSON text in the expected column.
std::string text_of(const std::optional<JsonValue>& record) { return record ? json::to_json_text(*record) : "dropped"; }

// A message with a valid id, author, template and text, then `members`.
std::string message(const std::string& members, const std::string& text = R"({"fr":"Bonjour","en":"Hello"})") {
    // Both arguments are pasted in as raw JSON: `members` has to start with its own comma, and
    // `text` may be something other than an object, which lets a row try a wrong type.
    return std::string(R"({"id":")") + kId + R"(","author":"Mouette","template":"hello","text":)" + text + members +
           "}";
}

// Ids and codes are matched over their whole length, so a single character too many or outside the
// set refuses them. Codes may hold lowercase letters, digits and underscores, but no hyphen.
TEST(ChatRecords, IdsAndCodesFollowTheirExactRules) {
    EXPECT_TRUE(is_hex32_id(kId));
    EXPECT_FALSE(is_hex32_id("5F0C2A9E41B7D3086E1F4A2C9B7D5E30"));
    EXPECT_FALSE(is_hex32_id(std::string(kId).substr(1)));
    EXPECT_FALSE(is_hex32_id(std::string(kId) + "0"));
    EXPECT_FALSE(is_hex32_id("5f0c2a9e41b7d3086e1f4a2c9b7d5e3g"));
    EXPECT_TRUE(is_template_code("a"));
    // 40 characters is the longest accepted code; 41 is refused below.
    EXPECT_TRUE(is_template_code(std::string(40, 'z')));
    EXPECT_TRUE(is_template_code("good_game_2"));
    EXPECT_FALSE(is_template_code(""));
    EXPECT_FALSE(is_template_code(std::string(41, 'z')));
    EXPECT_FALSE(is_template_code("Hello"));
    EXPECT_FALSE(is_template_code("good-game"));
    for (auto reason : {"spam", "insult", "inappropriate", "impersonation", "other"})
        EXPECT_TRUE(is_chat_report_reason(reason)) << reason;
    // Reasons are compared exactly, without trimming or folding case, so a trailing space or a
    // capital is enough to refuse one.
    for (auto reason : {"Spam", "personal_data", "", "spam "}) EXPECT_FALSE(is_chat_report_reason(reason)) << reason;
}

TEST(ChatRecords, Messages) {
    const struct {
        std::string element;
        // The complete JSON text of the record, or "dropped". Members come out in the record's own
        // order: "mine" follows the author here although the input has it after the text.
        std::string expected;
    } cases[] = {
        {message(R"(,"mine":true,"game_id":"petit-phare","at":"2026-12-20T18:02:11Z")"),
         std::string(R"({"id":")") + kId +
             R"(","author":"Mouette","mine":true,"template":"hello","text":{"fr":"Bonjour","en":"Hello"},)"
             R"("game_id":"petit-phare","at":"2026-12-20T18:02:11Z"})"},
        {message(R"(,"mine":"yes","game_id":"Petit-Phare","at":"2026-12-20 18:02")"),
         std::string(R"({"id":")") + kId +
             R"(","author":"Mouette","mine":false,"template":"hello","text":{"fr":"Bonjour","en":"Hello"},)"
             R"("game_id":null,"at":null})"},
        {message(R"(,"game_id":"petit_phare","at":"")", R"({"fr":" Salut\u200e "})"),
         std::string(R"({"id":")") + kId +
             R"(","author":"Mouette","mine":false,"template":"hello","text":{"fr":"Salut","en":"Salut"},)"
             R"("game_id":null,"at":""})"},
        {message("", R"({"en":"Hello"})"), "dropped"},
        {message("", R"("Bonjour")"), "dropped"},
        {message("", R"({"fr":")" + std::string(121, 'b') + R"("})"), "dropped"},
        {R"({"id":"5F0C2A9E41B7D3086E1F4A2C9B7D5E30","author":"M","template":"hello","text":{"fr":"B"}})", "dropped"},
        {std::string(R"({"id":")") + kId + R"(","author":"M","template":"Hello","text":{"fr":"B"}})", "dropped"},
        {std::string(R"({"id":")") + kId + R"(","author":")" + std::string(21, 'a') + R"(","template":"h","text":{"fr":"B"}})",
         "dropped"},
        {std::string(R"({"id":")") + kId + R"(","template":"h","text":{"fr":"B"}})", "dropped"},
        {"[]", "dropped"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_of(parse_chat_message(parse(c.element))), c.expected) << c.element;

    // Too long an English text is treated like a missing one: at 121 characters it is replaced by
    // the French, whereas 121 characters of French drop the message.
    auto long_en = parse_chat_message(parse(message("", R"({"fr":"Bonjour","en":")" + std::string(121, 'h') + R"("})")));
    // The next line dereferences the record, so the test has to stop here if there is none.
    ASSERT_TRUE(long_en);
    EXPECT_EQ(json::to_json_text(*json::get_json_field(*long_en, "text")), R"({"fr":"Bonjour","en":"Bonjour"})");
}

// Only type, length and character set are examined, so "not-a-date" passes while a space or a
// slash is refused. 30 characters pass and 31 don't. A bare number is refused because the value
// must be a string.
TEST(ChatRecords, TimestampsArePassedOnUncheckedWithinTheirCharacters) {
    const struct {
        std::string value;
        // Empty optional means refused. An empty string is an accepted value and stays distinct
        // from it, which is why a message can carry "at":"" as well as "at":null.
        std::optional<std::string> expected;
    } cases[] = {
        {R"("2026-12-20T18:02:11Z")", "2026-12-20T18:02:11Z"},
        {R"("2026-12-20T18:02:11.250+01:00")", "2026-12-20T18:02:11.250+01:00"},
        {R"("")", ""},
        {R"("not-a-date")", "not-a-date"},
        {'"' + std::string(30, '1') + '"', std::string(30, '1')},
        {'"' + std::string(31, '1') + '"', std::nullopt},
        {R"("2026-12-20 18:02")", std::nullopt},
        {R"("2026/12/20")", std::nullopt},
        {"1766253731", std::nullopt},
    };
    for (const auto& c : cases) {
        // Kept in a variable because the reader takes a pointer, with null standing for no value
        // at all.
        auto value = parse(c.value);
        EXPECT_EQ(read_timestamp_text(&value), c.expected) << c.value;
    }
    EXPECT_EQ(read_timestamp_text(nullptr), std::nullopt);
}

// "required" and "none" are matched exactly; another value, such as "Required" or true, becomes
// "optional" instead of dropping the template. The code and the French text are what a template
// can't do without, and a missing English text is filled from the French.
TEST(ChatRecords, TemplatesSayWhetherAGameGoesWithThem) {
    const struct {
        std::string element;
        std::string expected;
    } cases[] = {
        {R"({"code":"playing","text":{"fr":"Je joue","en":"Playing"},"game":"required"})",
         R"({"code":"playing","text":{"fr":"Je joue","en":"Playing"},"game":"required"})"},
        {R"({"code":"hello","text":{"fr":"Bonjour"},"game":"none"})",
         R"({"code":"hello","text":{"fr":"Bonjour","en":"Bonjour"},"game":"none"})"},
        {R"({"code":"hello","text":{"fr":"Bonjour"},"game":"Required"})",
         R"({"code":"hello","text":{"fr":"Bonjour","en":"Bonjour"},"game":"optional"})"},
        {R"({"code":"hello","text":{"fr":"Bonjour"},"game":true})",
         R"({"code":"hello","text":{"fr":"Bonjour","en":"Bonjour"},"game":"optional"})"},
        {R"({"code":"hello","text":{"en":"Hello"}})", "dropped"},
        {R"({"code":"Hello","text":{"fr":"Bonjour"}})", "dropped"},
        {R"({"text":{"fr":"Bonjour"}})", "dropped"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_of(parse_chat_template(parse(c.element))), c.expected) << c.element;
}

// Without a usable pseudonym the whole profile is JSON null, even if a status is given: 21
// characters are too many, and one made of blanks counts as none. An unknown status, including
// "Banned" with a capital, falls back to "active", and a "locked" that is not a boolean gives
// false.
TEST(ChatRecords, ProfilesNeedAPseudonymAndKnowThreeStatuses) {
    const struct {
        std::string value;
        std::string expected;
    } cases[] = {
        {R"({"pseudonym":"Mouette","status":"suspended","suspended_until":"2027-01-01T00:00:00Z","locked":true,)"
         R"("can_change_at":"2026-12-27T18:00:00Z"})",
         R"({"pseudonym":"Mouette","status":"suspended","suspended_until":"2027-01-01T00:00:00Z","locked":true,)"
         R"("can_change_at":"2026-12-27T18:00:00Z"})"},
        {R"({"pseudonym":"Mouette","status":"banned"})",
         R"({"pseudonym":"Mouette","status":"banned","suspended_until":null,"locked":false,"can_change_at":null})"},
        {R"({"pseudonym":"Mouette","status":"Banned","locked":"yes"})",
         R"({"pseudonym":"Mouette","status":"active","suspended_until":null,"locked":false,"can_change_at":null})"},
        {R"({"pseudonym":")" + std::string(21, 'p') + R"(","status":"banned"})", "null"},
        {R"({"status":"banned","locked":true})", "null"},
        {R"({"pseudonym":"  "})", "null"},
        {"null", "null"},
    };
    for (const auto& c : cases) {
        auto value = parse(c.value);
        // The parser returns a JSON value rather than an optional, so a missing profile is
        // compared as the text "null" and not as "dropped".
        EXPECT_EQ(json::to_json_text(parse_chat_profile(&value)), c.expected) << c.value;
    }
    EXPECT_EQ(json::to_json_text(parse_chat_profile(nullptr)), "null");
}

// The id and the pseudonym are required. The date is not: "x y" contains a space, which the
// timestamp rule refuses, so it becomes null and the player stays in the list.
TEST(ChatRecords, BlockedPlayers) {
    const std::string id = kId;
    EXPECT_EQ(text_of(parse_blocked_player(parse(R"({"id":")" + id + R"(","pseudonym":"Brume","at":"x y"})"))),
              R"({"id":")" + id + R"(","pseudonym":"Brume","at":null})");
    EXPECT_EQ(text_of(parse_blocked_player(parse(R"({"id":"12","pseudonym":"Brume"})"))), "dropped");
    EXPECT_EQ(text_of(parse_blocked_player(parse(R"({"id":")" + id + R"("})"))), "dropped");
}

// Numbers that are too large are capped (50 becomes 40, 400 becomes 365), while values of the
// wrong kind take the default: 4.0, -1 and a quoted number are not accepted as whole numbers. Each
// limit is read by itself, so the first row ends with a min of 40 above a max of 2.
TEST(ChatRecords, LimitsAreCappedOrDefaulted) {
    const struct {
        std::string limits;
        std::string expected;
    } cases[] = {
        {R"({"min":50,"max":2})", R"({"min":40,"max":2,"change_days":7})"},
        {R"({"min":4,"max":16,"change_days":400})", R"({"min":4,"max":16,"change_days":365})"},
        {R"({"min":4.0,"max":-1,"change_days":"7"})", R"({"min":3,"max":20,"change_days":7})"},
        {R"({"min":null})", R"({"min":3,"max":20,"change_days":7})"},
        {"[3,20,7]", R"({"min":3,"max":20,"change_days":7})"},
    };
    for (const auto& c : cases) {
        auto value = parse(c.limits);
        EXPECT_EQ(json::to_json_text(chat_limits(&value)), c.expected) << c.limits;
    }
    EXPECT_EQ(json::to_json_text(chat_limits(nullptr)), R"({"min":3,"max":20,"change_days":7})");
}

// The same value is read by two rules. The wait before the next post is capped at 3600 and
// defaults to 0; the polling interval is held between 5 and 120 and defaults to 10. So 5000 gives
// 3600 and 120, and 4 gives 4 and 5.
TEST(ChatRecords, WaitsAndPollingIntervals) {
    const struct {
        const char* value;
        std::uint64_t next_post_in;
        std::uint64_t poll;
    } cases[] = {
        {"0", 0, 5},       {"4", 4, 5},          {"5", 5, 5},         {"30", 30, 30},   {"120", 120, 120},
        {"300", 300, 120}, {"5000", 3600, 120},  {"30.0", 0, 10},     {"-3", 0, 10},    {R"("30")", 0, 10},
        {"null", 0, 10},
    };
    for (const auto& c : cases) {
        // A plain 0 is a valid number and is raised to the polling minimum of 5, whereas "30.0",
        // -3 and a quoted 30 are unusable and give the default of 10.
        auto value = parse(c.value);
        EXPECT_EQ(read_next_post_in(&value), c.next_post_in) << c.value;
        EXPECT_EQ(read_poll_interval(&value), c.poll) << c.value;
    }
    EXPECT_EQ(read_next_post_in(nullptr), 0u);
    EXPECT_EQ(read_poll_interval(nullptr), 10u);
}

// 60 messages of which the first 10 are unusable: the last 10 are never looked at.
TEST(ChatFeedReply, ListsLookAtTheirFirstElementsOnly) {
    std::string messages;
    for (int i = 0; i < 60; ++i) {
        if (!messages.empty()) messages += ",";
        messages += i < 10 ? R"({"id":"bad"})" : message("");
    }
    std::string blocks;
    for (int i = 0; i < 600; ++i) {
        if (!blocks.empty()) blocks += ",";
        // The same id is repeated 600 times and 500 entries are still expected, so the list is cut
        // by position and duplicates are not merged.
        blocks += std::string(R"({"id":")") + kId + R"(","pseudonym":"Brume"})";
    }
    auto feed = feed_reply(R"({"enabled":true,"messages":[)" + messages + "]}");
    auto listed = blocks_reply(R"({"blocks":[)" + blocks + "]}");

    // 50 elements are looked at and 10 of them dropped, which leaves 40. A limit counted on kept
    // messages would give 50.
    EXPECT_EQ(json::get_json_field(feed, "messages")->as_array()->size(), 40u);
    EXPECT_EQ(json::get_json_field(listed, "blocks")->as_array()->size(), 500u);
}

// Anything but a boolean true in "enabled" gives the server error, even when the body holds good
// messages. Once enabled, members of the wrong type turn into empty lists or defaults, and
// "free_text" comes out false although the first body says true.
TEST(ChatFeedReply, TheFeedNeedsEnabledTrueAndNeverOffersFreeText) {
    const std::string server = R"({"ok":false,"error":{"code":"server","message":"","fields":{}}})";
    const struct {
        // Handed over as raw text, so it can be empty or, as in the last row, hold a byte pair
        // that is not valid UTF-8. Both end in the same server error.
        std::string body;
        std::string expected;
    } cases[] = {
        {R"({"enabled":true,"free_text":true,"poll":2,"next_post_in":5000})",
         R"({"ok":true,"messages":[],"templates":[],"profile":null,"next_post_in":3600,"poll":5,"free_text":false})"},
        {R"({"enabled":true,"messages":"none","templates":{},"profile":{"pseudonym":"Mouette"}})",
         R"({"ok":true,"messages":[],"templates":[],"profile":{"pseudonym":"Mouette","status":"active",)"
         R"("suspended_until":null,"locked":false,"can_change_at":null},"next_post_in":0,"poll":10,"free_text":false})"},
        {"{\"enabled\":false,\"messages\":[" + message("") + "]}", server},
        {"{\"messages\":[" + message("") + "]}", server},
        {R"({"enabled":"true"})", server},
        {"[true]", server},
        {"", server},
        {"{\"enabled\":true,\"x\":\"\xc3\x28\"}", server},
    };
    // The body converts to the success side of a ServiceAnswer; the next test supplies the error
    // side.
    for (const auto& c : cases) EXPECT_EQ(json::to_json_text(feed_reply(c.body)), c.expected) << c.body;
}

// The code, message and fields of a refusal must come out the same from each of the three
// functions tried with it, without being replaced by the general server error.
TEST(ChatFeedReply, ARefusalPassesThroughUnchanged) {
    ServiceAnswer refused = std::unexpected(community::CommunityRefusal{
        community::ReplyCode::profile_sanctioned, "Profil suspendu", {{"pseudonym", ""}}});
    const std::string expected =
        R"({"ok":false,"error":{"code":"profile_sanctioned","message":"Profil suspendu","fields":{"pseudonym":""}}})";
    EXPECT_EQ(json::to_json_text(feed_reply(refused)), expected);
    EXPECT_EQ(json::to_json_text(blocks_reply(refused)), expected);
    EXPECT_EQ(json::to_json_text(accepted_reply(refused)), expected);
    // An accepted request counts by its success alone: the body is not JSON and the reply is still
    // ok. post_reply does need a readable body, so an empty one gives the server error.
    EXPECT_EQ(json::to_json_text(accepted_reply(std::string("<html>"))), R"({"ok":true})");
    EXPECT_EQ(json::to_json_text(post_reply(std::string(""))),
              R"({"ok":false,"error":{"code":"server","message":"","fields":{}}})");
}

}  // namespace
}  // namespace korvendil::engine_live
