/*
 * Pins the exact text the JSON writer gives for each kind of value, then checks that the reader
 * turns such text back into the same value. The first tests compare output with literal strings
 * through compact and pretty, so a change of layout, escaping or number form fails at once. The
 * later ones feed the output to parse_json and let same_after_round_trip decide, because a few
 * values legitimately come back as another kind. The last test compares two routes to sorted
 * output: sorting a copy and writing it, or writing in key order directly.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "json/json.hpp"

namespace korvendil::json {
namespace {

std::string compact(const JsonValue& v) { return to_json_text(v); }

// serialize_json appends to its buffer, so the text starts empty here. The level is the depth at
// which the value itself sits, 0 for a whole document.
std::string pretty(const JsonValue& v, std::size_t level = 0) {
    std::string out;
    serialize_json(v, out, true, level);
    return out;
}

// An integral float keeps ".0" below a magnitude of 1e15 and loses it from there on:
// 999999999999999.0 keeps it, 1e15 becomes 1000000000000000. A fraction is still written above
// that limit, as in 1000000000000000.5. Large values are the shortest digits that identify the
// double, padded with zeros, not its exact binary expansion: the largest double is 17 digits and
// 292 zeros. NaN and both infinities have no JSON form and become null.
TEST(JsonWriter, WritesFloatsPositionallyWithoutExponent) {
    struct Case {
        double x;
        std::string text;
    };
    const std::vector<Case> cases = {
        {3.0, "3.0"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {-7.0, "-7.0"},
        {999999999999999.0, "999999999999999.0"},
        {-999999999999999.0, "-999999999999999.0"},
        {1e15, "1000000000000000"},
        {-1e15, "-1000000000000000"},
        {1000000000000000.5, "1000000000000000.5"},
        {1.5e20, "150000000000000000000"},
        {1e300, "1" + std::string(300, '0')},
        {0.1, "0.1"},
        {2.5, "2.5"},
        {-2.5, "-2.5"},
        {123.456, "123.456"},
        {1e-7, "0.0000001"},
        {-2.5e-5, "-0.000025"},
        {0.1 + 0.2, "0.30000000000000004"},
        {5e-324, "0." + std::string(323, '0') + "5"},
        {std::numeric_limits<double>::max(), "17976931348623157" + std::string(292, '0')},
        {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    // Comparing text rather than numbers keeps the sign of zero in the test, since 0.0 == -0.0
    // holds for doubles.
    for (const Case& c : cases) EXPECT_EQ(compact(json_float(c.x)), c.text) << c.text;
}

TEST(JsonWriter, WritesScalars) {
    EXPECT_EQ(compact(json_null()), "null");
    EXPECT_EQ(compact(json_bool(true)), "true");
    EXPECT_EQ(compact(json_bool(false)), "false");
    EXPECT_EQ(compact(json_uint(0)), "0");
    // This needs a pure integer path: going through double would round the value up to
    // 18446744073709551616.
    EXPECT_EQ(compact(json_uint(UINT64_MAX)), "18446744073709551615");
    EXPECT_EQ(compact(json_int(5)), "5");
    // The magnitude of INT64_MIN does not fit a signed 64-bit integer, so a writer that negated
    // first and printed afterwards would overflow.
    EXPECT_EQ(compact(json_int(INT64_MIN)), "-9223372036854775808");
}

TEST(JsonWriter, EscapesStrings) {
    struct Case {
        std::string text;
        std::string written;
    };
    // The literals are split before "b" and "c" because a \x escape takes every hex digit that
    // follows. The text with a zero byte passes its length, as it would otherwise end at that
    // byte.
    const std::vector<Case> cases = {
        {"plain", R"("plain")"},
        {"\"\\", R"("\"\\")"},
        {"\t\n\r", R"("\t\n\r")"},
        {"\b\f", R"("\u0008\u000c")"},
        {std::string("\0\x01\x1b\x1f", 4), R"("\u0000\u0001\u001b\u001f")"},
        {"\x07", R"("\u0007")"},
        {"\x7f", R"("\u007f")"},
        {"a\xE2\x80\xA8" "b\xE2\x80\xA9" "c", R"("a\u2028b\u2029c")"},
        {"/ \xC3\xA9 \xE2\x82\xAC \xE2\x80\xA7 \xF0\x9F\x98\x80", "\"/ \xC3\xA9 \xE2\x82\xAC \xE2\x80\xA7 \xF0\x9F\x98\x80\""},
        {"tail \xE2\x80", "\"tail \xE2\x80\""},
        {"tail \xE2", "\"tail \xE2\""},
        {"a run longer than sixteen bytes\x07with more than sixteen bytes after",
         R"("a run longer than sixteen bytes\u0007with more than sixteen bytes after")"},
    };
    for (const Case& c : cases) {
        // The leading "x" must survive, which shows that the function appends and does not clear
        // the buffer.
        std::string out = "x";
        serialize_json_string(out, c.text);
        EXPECT_EQ(out, "x" + c.written) << c.written;
        EXPECT_EQ(compact(make_json_string(c.text)), c.written);
    }
}

// One small value with a nested array, an empty object inside it and two members, so that
// separators, nesting and empty containers are all met at once.
JsonValue sample() {
    return make_json_object({
        {"a", json_array({json_uint(1), make_json_object({})})},
        {"b", make_json_string("x")},
    });
}

TEST(JsonWriter, WritesCompactTextWithoutBlanks) {
    EXPECT_EQ(compact(sample()), R"({"a":[1,{}],"b":"x"})");
    EXPECT_EQ(compact(json_array()), "[]");
    EXPECT_EQ(compact(make_json_object({})), "{}");
}

// Each level adds two blanks, an empty container stays on one line, and no line break follows the
// last bracket. At level 1 the items get (1 + 1) * 2 = 4 blanks and the closing bracket gets 2,
// while the opening bracket gets none, because it follows text already on the line.
TEST(JsonWriter, WritesPrettyTextOneItemPerLine) {
    EXPECT_EQ(pretty(sample()),
              "{\n"
              "  \"a\": [\n"
              "    1,\n"
              "    {}\n"
              "  ],\n"
              "  \"b\": \"x\"\n"
              "}");
    EXPECT_EQ(pretty(json_array()), "[]");
    EXPECT_EQ(pretty(json_uint(3)), "3");
    // A value written at level 1 is indented as the member of a document.
    EXPECT_EQ(pretty(json_array({json_null()}), 1), "[\n    null\n  ]");
}

TEST(JsonWriter, AppendsToTheBuffer) {
    std::string out = "head:";
    serialize_json(json_array({json_uint(1)}), out, false, 0);
    // Without pretty output the call adds nothing, whatever the level.
    push_json_indent(out, false, 3);
    EXPECT_EQ(out, "head:[1]");
    // With it, the call adds a line break and two blanks per level, hence four here.
    push_json_indent(out, true, 2);
    EXPECT_EQ(out, "head:[1]\n    ");
}

// Equality between a written value and what reading its text gave, with the
// writer's three documented exceptions: a non-finite float comes back as null,
// an integral float of 1e15 or more as an integer of the same value when one
// fits, and a non-negative Int as a UInt.
bool same_after_round_trip(const JsonValue& written, const JsonValue& back) {
    // 1e15 is written without ".0" and comes back as a UInt, -1e18 as an Int. 1e30 fits neither,
    // so it stays a float and falls through to the plain comparison at the end.
    if (const auto* x = written.as_float()) {
        if (!std::isfinite(*x)) return back.is_null();
        // The magnitude test refuses a 3.0 that came back as the integer 3, since its ".0" should
        // have kept it a float. The integer is cast to double, not the other way round, because
        // casting a float outside the integer's range is undefined.
        if (const auto* u = back.as_uint()) return std::fabs(*x) >= 1e15 && static_cast<double>(*u) == *x;
        if (const auto* i = back.as_int()) return std::fabs(*x) >= 1e15 && static_cast<double>(*i) == *x;
    }
    // The text 7 carries no trace of a signed origin. The check for n >= 0 also keeps the cast to
    // unsigned exact; a negative Int goes on to the last line.
    if (const auto* n = written.as_int(); n && *n >= 0) {
        return back.as_uint() && *back.as_uint() == static_cast<std::uint64_t>(*n);
    }
    if (const auto* items = written.as_array()) {
        const auto* other = back.as_array();
        // Equal sizes are required first, because the loop indexes both arrays with one counter.
        if (!other || other->size() != items->size()) return false;
        for (std::size_t i = 0; i < items->size(); ++i) {
            if (!same_after_round_trip((*items)[i], (*other)[i])) return false;
        }
        return true;
    }
    if (const auto* members = written.as_object()) {
        const auto* other = back.as_object();
        if (!other || other->size() != members->size()) return false;
        // Members are compared by position, so a change in their order counts as a difference.
        for (std::size_t i = 0; i < members->size(); ++i) {
            if ((*members)[i].key != (*other)[i].key) return false;
            if (!same_after_round_trip((*members)[i].value, (*other)[i].value)) return false;
        }
        return true;
    }
    return json_values_equal(written, back);
}

TEST(JsonWriter, ReadsBackWhatItWrote) {
    // Bytes 0x80 to 0xFF in a row are not valid UTF-8, so this string comes back only if writer
    // and reader both carry such bytes through unchanged. The counter is an int because an
    // unsigned char could never reach 256 and the loop would not end.
    std::string all_bytes;
    for (int c = 0; c < 256; ++c) all_bytes.push_back(static_cast<char>(c));
    const JsonValue doc = make_json_object({
        {"scalars", json_array({json_null(), json_bool(true), json_uint(UINT64_MAX), json_int(INT64_MIN),
                                json_int(7), json_float(-0.0), json_float(0.1), json_float(1e15),
                                json_float(-1e18), json_float(1e30), json_float(std::nan("")),
                                json_float(std::numeric_limits<double>::infinity())})},
        {"text", make_json_string("\xC3\xA9t\xC3\xA9 \"cit\xC3\xA9\" \\ \xE2\x80\xA8 \x7f \x01 \xF0\x9F\x8E\xAE")},
        {"all bytes", make_json_string(all_bytes)},
        {"\xE2\x80\xA9key\n", make_json_object({{"", json_array()}, {"nested", make_json_object({})}})},
    });
    // Both layouts must read back to the same value, so the blanks and line breaks of the pretty
    // form may carry no meaning.
    for (bool indented : {false, true}) {
        std::string text;
        serialize_json(doc, text, indented, 0);
        const auto back = parse_json(text);
        ASSERT_TRUE(back) << back.error().message << " at " << back.error().offset;
        EXPECT_TRUE(same_after_round_trip(doc, *back)) << text;
    }
}

// Random bit patterns spread over the whole range of exponents, which random decimal numbers would
// not do. The fixed seed gives the same sequence on each run, so a failure can be repeated.
TEST(JsonWriter, EveryFiniteFloatReadsBackToTheSameBits) {
    std::mt19937_64 random(20261221);
    int checked = 0;
    while (checked < 20000) {
        const double x = std::bit_cast<double>(random());
        // Patterns with all exponent bits set are NaN or infinity. They are skipped without being
        // counted, so 20000 finite values are really tested.
        if (!std::isfinite(x)) continue;
        ++checked;
        const std::string text = compact(json_float(x));
        ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        const auto back = parse_json(text);
        ASSERT_TRUE(back) << text;
        EXPECT_TRUE(same_after_round_trip(json_float(x), *back)) << text;
        // A large integral float may come back as an integer, which has no double bits to compare;
        // the check above has already covered its value.
        if (const auto* y = back->as_float()) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(*y), std::bit_cast<std::uint64_t>(x)) << text;
        }
    }
}

// Writing in key order gives what sorting, then writing, gives.
TEST(JsonWriter, InKeyOrderWritesWhatSortingWouldWithoutChangingTheValue) {
    JsonValue::Object many;
    // 100 members share 37 keys, so each key occurs at least twice: k25 comes with 99, 62 and 25,
    // in that order. The values all differ, so a different order among equal keys shows in the
    // text.
    for (int i = 99; i >= 0; --i) many.push_back({"k" + std::to_string(i % 37), json_uint(static_cast<std::uint64_t>(i))});
    JsonValue::Object twice;
    twice.push_back({"b", json_uint(1)});
    twice.push_back({"a", json_uint(2)});
    twice.push_back({"b", json_uint(3)});
    const JsonValue values[] = {
        *parse_json(R"({"z":[{"y":1,"x":{"d":null,"c":"é"}}],"a":true,"":0,"ab":1.5,"aa":-2})"),
        JsonValue{many},
        json_array({JsonValue{twice}, json_array(), JsonValue{JsonValue::Object{}}}),
        json_uint(7),
    };
    for (const JsonValue& value : values) {
        // Sorting works in place, so it gets a copy and the other route still sees the original
        // order.
        JsonValue sorted = value;
        sort_json_members(sorted);
        std::string written;
        serialize_json_in_key_order(value, written);
        EXPECT_EQ(written, to_json_text(sorted));
    }
    // A literal result guards against both routes sharing one mistake. Members with equal keys
    // keep their original order: b with 1 comes before b with 3.
    std::string twice_written;
    serialize_json_in_key_order(JsonValue{twice}, twice_written);
    EXPECT_EQ(twice_written, R"({"a":2,"b":1,"b":3})");
}

}  // namespace
}  // namespace korvendil::json
