#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <locale>
#include <memory>
#include <string>
#include <vector>

#include "json/json.hpp"

namespace korvendil::json {
namespace {

TEST(JsonEquality, FollowsVariantsAndIeeeNumbers) {
    struct Case {
        JsonValue a;
        JsonValue b;
        bool equal;
    };
    const std::vector<Case> cases = {
        {json_null(), json_null(), true},
        {json_bool(true), json_bool(true), true},
        {json_bool(true), json_bool(false), false},
        {json_uint(1), json_int(1), false},
        {json_int(1), json_float(1.0), false},
        {json_uint(1), json_float(1.0), false},
        {json_uint(0), json_null(), false},
        {json_int(-3), json_int(-3), true},
        {json_float(0.0), json_float(-0.0), true},
        {json_float(std::nan("")), json_float(std::nan("")), false},
        {make_json_string("e\xCC\x81"), make_json_string("\xC3\xA9"), false},
        {make_json_string(std::string("a\0b", 3)), make_json_string(std::string("a\0c", 3)), false},
        {json_array({json_uint(1)}), json_array({json_uint(1), json_uint(1)}), false},
        {json_array({json_uint(1), json_null()}), json_array({json_uint(1), json_null()}), true},
        {make_json_object({{"a", json_uint(1)}, {"b", json_uint(2)}}),
         make_json_object({{"b", json_uint(2)}, {"a", json_uint(1)}}), false},
        {make_json_object({{"a", json_uint(1)}}), make_json_object({{"A", json_uint(1)}}), false},
        {make_json_object({{"a", json_array({json_float(-0.0)})}}), make_json_object({{"a", json_array({json_float(0.0)})}}),
         true},
        {make_json_object({}), json_array(), false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(json_values_equal(cases[i].a, cases[i].b), cases[i].equal) << "case " << i;
        EXPECT_EQ(json_values_equal(cases[i].b, cases[i].a), cases[i].equal) << "case " << i;
    }
}

TEST(JsonHelpers, LookUpTheFirstMatchingMember) {
    // Built objects are not checked for duplicates: the first member wins.
    const JsonValue doc = make_json_object({
        {"id", make_json_string("jeu-1")},
        {"count", json_uint(3)},
        {"none", json_null()},
        {"id", make_json_string("second")},
    });
    ASSERT_NE(get_json_field(doc, "count"), nullptr);
    EXPECT_EQ(*get_json_field(doc, "count")->as_uint(), 3u);
    EXPECT_EQ(json_member(doc, "count"), get_json_field(doc, "count"));
    EXPECT_EQ(get_json_field(doc, "Count"), nullptr);
    EXPECT_EQ(get_json_field(json_array({doc}), "id"), nullptr);
    EXPECT_EQ(get_json_str(doc, "id"), "jeu-1");
    EXPECT_EQ(get_json_str(doc, "count"), std::nullopt);
    EXPECT_EQ(get_json_str(doc, "none"), std::nullopt);
    EXPECT_EQ(get_json_str(doc, "missing"), std::nullopt);
    EXPECT_EQ(copy_json_str(doc, "id"), std::optional<std::string>("jeu-1"));
    EXPECT_EQ(copy_json_str(doc, "count"), std::nullopt);
}

// Typed lookups are lenient: a member of another type counts as absent, and
// a negative or fractional number is no unsigned one.
TEST(JsonHelpers, TypedLookupsAnswerOnlyForTheirOwnType) {
    const auto doc = parse_json(R"({"yes": true, "no": false, "n": 42, "big": 18446744073709551615,
                                    "neg": -1, "frac": 1.5, "text": "true", "null": null})");
    ASSERT_TRUE(doc);
    EXPECT_EQ(get_json_bool(*doc, "yes"), std::optional<bool>(true));
    EXPECT_EQ(get_json_bool(*doc, "no"), std::optional<bool>(false));
    EXPECT_EQ(get_json_uint(*doc, "big"), std::optional<std::uint64_t>(18446744073709551615u));
    for (const char* key : {"text", "null", "n", "missing"}) EXPECT_EQ(get_json_bool(*doc, key), std::nullopt) << key;
    for (const char* key : {"neg", "frac", "text", "yes", "null", "missing"}) {
        EXPECT_EQ(get_json_uint(*doc, key), std::nullopt) << key;
    }
    EXPECT_EQ(get_json_uint(json_array({}), "n"), std::nullopt);
}

TEST(JsonHelpers, BuildObjectsInOrder) {
    const std::string long_text(100, 'x');
    JsonValue inner = make_json_string(long_text);
    const JsonValue doc = make_json_object({{"z", std::move(inner)}, {"a", json_uint(1)}, {"m", json_array()}});
    const auto& members = *doc.as_object();
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].key, "z");
    EXPECT_EQ(members[1].key, "a");
    EXPECT_EQ(members[2].key, "m");
    EXPECT_EQ(*members[0].value.as_string(), long_text);
    EXPECT_EQ(*make_json_string(std::string_view("a\0b", 3)).as_string(), std::string("a\0b", 3));
}

// A numpunct with a decimal comma, like the one a French desktop installs.
struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(JsonNumbers, IgnoreTheProcessLocale) {
    const std::locale saved_cpp = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    const std::string saved_c = std::setlocale(LC_ALL, nullptr);
    bool c_locale_set = false;
    for (const char* name : {"fr_FR.UTF-8", "fr_FR.utf8", "de_DE.UTF-8", "fr_FR"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            c_locale_set = true;
            break;
        }
    }
    const auto value = parse_json("[1.5,2.25e1,-0.125,1234567]");
    const std::string text = value ? to_json_text(*value) : "";
    const std::string floats = to_json_text(json_array({json_float(1234567.0), json_float(0.5), json_float(1e15)}));
    std::setlocale(LC_ALL, saved_c.c_str());
    std::locale::global(saved_cpp);

    ASSERT_TRUE(value);
    EXPECT_EQ(text, "[1.5,22.5,-0.125,1234567]");
    EXPECT_EQ(floats, "[1234567.0,0.5,1000000000000000]");
    if (!c_locale_set) GTEST_SKIP() << "no locale with a decimal comma is installed; checked the C++ locale only";
}

// A written value goes out as its text, within the value around it; it
// equals only a value of the same text, and nothing reads into it.
TEST(JsonVerbatim, IsWrittenAsItStandsAndComparedByItsText) {
    auto whole = std::make_shared<const std::string>(R"([{"b":1,"a":2},"x"])");
    JsonValue part{JsonValue::Verbatim{whole, std::string_view(*whole).substr(1, 13)}};
    JsonValue holder = make_json_object({{"z", json_uint(1)}, {"part", part}});
    EXPECT_EQ(to_json_text(holder), R"({"z":1,"part":{"b":1,"a":2}})");
    std::string indented;
    serialize_json(holder, indented, /*pretty=*/true, 0);
    EXPECT_EQ(indented, "{\n  \"z\": 1,\n  \"part\": {\"b\":1,\"a\":2}\n}");

    EXPECT_TRUE(json_values_equal(part, JsonValue{JsonValue::Verbatim{nullptr, R"({"b":1,"a":2})"}}));
    EXPECT_FALSE(json_values_equal(part, *parse_json(R"({"b":1,"a":2})")));
    EXPECT_EQ(part.as_object(), nullptr);
    EXPECT_EQ(get_json_field(part, "b"), nullptr);
    EXPECT_EQ(to_json_text(json_verbatim(nullptr)), "null");

    // Sorting leaves it alone; it is found wherever it stands.
    JsonValue sorted = holder;
    sort_json_members(sorted);
    EXPECT_EQ(to_json_text(sorted), R"({"part":{"b":1,"a":2},"z":1})");
    EXPECT_TRUE(json_holds_verbatim(json_array({json_null(), holder})));
    EXPECT_FALSE(json_holds_verbatim(*parse_json(R"([{"a":[1]}])")));
}

}  // namespace
}  // namespace korvendil::json
