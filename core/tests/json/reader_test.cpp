#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "json/json.hpp"

namespace korvendil::json {
namespace {

struct Refusal {
    std::string text;
    std::string message;
    std::size_t offset;
};

std::string nested_arrays(std::size_t n) { return std::string(n, '[') + std::string(n, ']'); }

TEST(JsonReader, RefusesWithExactMessageAndOffset) {
    const std::vector<Refusal> cases = {
        {"", "fin inattendue", 0},
        {"   ", "fin inattendue", 3},
        {"[", "fin inattendue", 1},
        {"[1,", "fin inattendue", 3},
        {"[1] x", "contenu après la valeur", 4},
        {"truex", "contenu après la valeur", 4},
        {"{} {}", "contenu après la valeur", 3},
        {"tru", "littéral inconnu", 0},
        {"[nul]", "littéral inconnu", 1},
        {"fals", "littéral inconnu", 0},
        {"True", "caractère inattendu", 0},
        {"+1", "caractère inattendu", 0},
        {".5", "caractère inattendu", 0},
        {"\xEF\xBB\xBF{}", "caractère inattendu", 0},
        {"\f1", "caractère inattendu", 0},
        {"[1,]", "caractère inattendu", 3},
        {"{\"a\":}", "caractère inattendu", 5},
        {"-", "nombre invalide", 1},
        {"-a", "nombre invalide", 1},
        {"[-]", "nombre invalide", 2},
        {"01", "zéro initial interdit", 1},
        {"-01", "zéro initial interdit", 2},
        {"1.", "fraction invalide", 2},
        {"1.e5", "fraction invalide", 2},
        {"1e", "exposant invalide", 2},
        {"1e+", "exposant invalide", 3},
        {"1E-x", "exposant invalide", 3},
        {"1e400", "nombre hors de portée", 0},
        {"[0, -1e400]", "nombre hors de portée", 4},
        {std::string("1").append(400, '0'), "nombre hors de portée", 0},
        {"0.000001e316", "nombre hors de portée", 0},
        {"[1 2]", "« , » ou « ] » attendu", 3},
        {"[1", "« , » ou « ] » attendu", 2},
        {"[1}", "« , » ou « ] » attendu", 2},
        {"{", "clé attendue", 1},
        {"{\"a\":1,}", "clé attendue", 7},
        {"{1:2}", "clé attendue", 1},
        {"{'a':1}", "clé attendue", 1},
        {"{\"a\" 1}", "« : » attendu", 5},
        {"{\"a\"", "« : » attendu", 4},
        {"{\"a\":1 \"b\":2}", "« , » ou « } » attendu", 7},
        {"{\"a\":1", "« , » ou « } » attendu", 6},
        {"{\"a\":1]", "« , » ou « } » attendu", 6},
        {"{\"a\":1,\"a\":2}", "clé dupliquée", 7},
        {"{\"a\":1,\"\\u0061\":2}", "clé dupliquée", 7},
        {"{\"a\":1,\"b\":2,\"a\"}", "clé dupliquée", 13},
        {"\"abc", "chaîne non terminée", 4},
        {"\"", "chaîne non terminée", 1},
        {"\"abcdefghijklmnopqrstuvwxyz", "chaîne non terminée", 27},
        {"\"a\nb\"", "caractère de contrôle dans une chaîne", 2},
        {"\"abcdefghijklmnopqrstuvwxyz\t\"", "caractère de contrôle dans une chaîne", 27},
        {std::string("\"a\0\"", 4), "caractère de contrôle dans une chaîne", 2},
        {"\"a\\", "échappement incomplet", 3},
        {"\"a\\nb", "chaîne non terminée", 5},
        {"\"a\\n\x01\"", "caractère de contrôle dans une chaîne", 4},
        {"\"a\\n\\", "échappement incomplet", 5},
        {"{\"a\\n\"", "« : » attendu", 6},
        {"\"\\x\"", "échappement inconnu", 3},
        {"\"\\U0041\"", "échappement inconnu", 3},
        {"\"\\'\"", "échappement inconnu", 3},
        {"\"\\u12\"", "échappement \\u incomplet", 3},
        {"\"\\u", "échappement \\u incomplet", 3},
        {"\"\\u12g4\"", "échappement \\u invalide", 3},
        {"\"\\u 123\"", "échappement \\u invalide", 3},
        {"\"\\ud83d\"", "substitut UTF-16 isolé", 7},
        {"\"\\ude00\"", "substitut UTF-16 isolé", 7},
        {"\"\\ud83d\\n\"", "substitut UTF-16 isolé", 7},
        {"\"\\ud83dx\\ude00\"", "substitut UTF-16 isolé", 7},
        {"\"\\ud83d\\u0041\"", "substitut UTF-16 invalide", 13},
        {"\"\\ud83d\\ud83d\"", "substitut UTF-16 invalide", 13},
        {"\"\\ud83d\\u00\"", "échappement \\u incomplet", 9},
        {"\"\\ud83d\\u00zz\"", "échappement \\u invalide", 9},
        {nested_arrays(66), "imbrication trop profonde", 65},
        {std::string(64, '[') + "{\"a\":1}" + std::string(64, ']'), "imbrication trop profonde", 69},
        {std::string(100000, '['), "imbrication trop profonde", 65},
    };
    for (const Refusal& c : cases) {
        const auto result = parse_json(c.text);
        ASSERT_FALSE(result) << c.text;
        EXPECT_EQ(result.error().message, c.message) << c.text;
        EXPECT_EQ(result.error().offset, c.offset) << c.text;
    }
}

TEST(JsonReader, ReadsTheDeepestAllowedNesting) {
    const auto value = parse_json(nested_arrays(65));
    ASSERT_TRUE(value) << value.error().message;
    const JsonValue* v = &*value;
    int depth = 1;
    while (!v->as_array()->empty()) {
        v = &v->as_array()->front();
        ++depth;
    }
    EXPECT_EQ(depth, 65);
}

TEST(JsonReader, ChoosesTheNumberVariant) {
    struct Case {
        const char* text;
        JsonValue expected;
    };
    const std::vector<Case> cases = {
        {"0", json_uint(0)},
        {"-0", json_uint(0)},
        {"-1", json_int(-1)},
        {"42", json_uint(42)},
        {"18446744073709551615", json_uint(18446744073709551615ULL)},
        {"18446744073709551616", json_float(18446744073709551616.0)},
        {"9223372036854775808", json_uint(9223372036854775808ULL)},
        {"-9223372036854775808", json_int(INT64_MIN)},
        {"-9223372036854775809", json_float(-9223372036854775809.0)},
        {"100000000000000000000000000", json_float(1e26)},
        {"1E2", json_float(100.0)},
        {"1.0", json_float(1.0)},
        {"1e0", json_float(1.0)},
        {"0.1", json_float(0.1)},
        {"-2.5e-3", json_float(-0.0025)},
        {"1.7976931348623157e308", json_float(1.7976931348623157e308)},
        {"5e-324", json_float(5e-324)},
        {"1e-400", json_float(0.0)},
        {"123456789012345678901234567890e-400", json_float(0.0)},
    };
    for (const Case& c : cases) {
        const auto value = parse_json(c.text);
        ASSERT_TRUE(value) << c.text << ": " << value.error().message;
        EXPECT_TRUE(json_values_equal(*value, c.expected)) << c.text << " gave " << to_json_text(*value);
    }
}

TEST(JsonReader, KeepsTheSignOfNegativeZeroFloats) {
    for (const char* text : {"-0.0", "-0e3", "-1e-400"}) {
        const auto value = parse_json(text);
        ASSERT_TRUE(value && value->as_float()) << text;
        EXPECT_EQ(*value->as_float(), 0.0) << text;
        EXPECT_TRUE(std::signbit(*value->as_float())) << text;
    }
}

TEST(JsonReader, DecodesStringsByteForByte) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {R"("")", ""},
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("\u00e9\u00E9")", "\xC3\xA9\xC3\xA9"},
        {R"("\u20AC")", "\xE2\x82\xAC"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF"},
        {R"("\u0000")", std::string(1, '\0')},
        {R"("a\u0000b")", std::string("a\0b", 3)},
        {"\"e\xCC\x81 stays decomposed\"", "e\xCC\x81 stays decomposed"},
        {"\"\x7F\"", "\x7F"},
        {R"("a long run before an escape \n and a long run after it, past sixteen bytes")",
         "a long run before an escape \n and a long run after it, past sixteen bytes"},
        {R"("\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\")", std::string(17, '\\')},
        // Escapes at both ends of a long text.
        {std::string("\"\\n").append(300, 'x').append("\\u00e9\\ud83d\\ude00\\\"\""),
         std::string("\n").append(300, 'x').append("\xC3\xA9\xF0\x9F\x98\x80\"")},
    };
    for (const Case& c : cases) {
        const auto value = parse_json(c.text);
        ASSERT_TRUE(value && value->as_string()) << c.text;
        EXPECT_EQ(*value->as_string(), c.expected) << c.text;
    }
}

TEST(JsonReader, KeepsMembersInTheirOrderAndAllowsBlanks) {
    const auto value = parse_json(" \t\r\n{ \"b\" : [ 1 , 2 ] ,\n\"a\":{\"b\":null}, \"\":true } \n");
    ASSERT_TRUE(value) << value.error().message;
    const auto& members = *value->as_object();
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].key, "b");
    EXPECT_EQ(members[1].key, "a");
    EXPECT_EQ(members[2].key, "");
    EXPECT_EQ(to_json_text(*value), R"({"b":[1,2],"a":{"b":null},"":true})");
}

TEST(JsonReader, AllowsTheSameKeyInDifferentObjects) {
    EXPECT_TRUE(parse_json(R"({"a":{"a":1},"b":{"a":{"a":2}},"c":[{"a":3},{"a":4}]})"));
}

// Builds {"k0":0,"k1":1,...} with `count` members, then the key `extra` if any.
std::string object_with_keys(int count, const std::string& extra, std::size_t* extra_offset) {
    std::string text = "{";
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += ',';
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
    }
    if (!extra.empty()) {
        text += ',';
        if (extra_offset) *extra_offset = text.size();
        text += "\"" + extra + "\":0";
    }
    return text + "}";
}

TEST(JsonReader, FindsDuplicatesInLargeObjects) {
    // Small objects are compared directly, larger ones through the hash table,
    // which grows several times on the way to 5000 members.
    for (int count : {2, 8, 9, 10, 40, 5000}) {
        std::size_t offset = 0;
        const auto fine = parse_json(object_with_keys(count, std::string("k").append(std::to_string(count)), nullptr));
        EXPECT_TRUE(fine) << count;
        EXPECT_EQ(fine->as_object()->size(), static_cast<std::size_t>(count) + 1);
        for (int repeated : {0, count / 2, count - 1}) {
            const std::string text = object_with_keys(count, std::string("k").append(std::to_string(repeated)), &offset);
            const auto result = parse_json(text);
            ASSERT_FALSE(result) << count << " " << repeated;
            EXPECT_STREQ(result.error().message, "clé dupliquée");
            EXPECT_EQ(result.error().offset, offset);
        }
    }
}

TEST(JsonReader, ComparesKeysAfterDecoding) {
    std::size_t offset = 0;
    // "k\u0037" is "k7", past the direct-comparison size too.
    const auto result = parse_json(object_with_keys(20, "k\\u0037", &offset));
    ASSERT_FALSE(result);
    EXPECT_STREQ(result.error().message, "clé dupliquée");
    EXPECT_EQ(result.error().offset, offset);
}

TEST(JsonReader, FindsARepeatedEmptyKeyPastTheDirectComparisons) {
    std::string text = "{\"\":0";
    for (int i = 0; i < 30; ++i) text += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
    const std::size_t offset = text.size() + 1;
    text += ",\"\":1}";
    const auto result = parse_json(text);
    ASSERT_FALSE(result);
    EXPECT_STREQ(result.error().message, "clé dupliquée");
    EXPECT_EQ(result.error().offset, offset);
}

// Wide and deep at once: containers far longer than the reader's scratch
// blocks, nested inside one another.
std::string wide_document() {
    std::string text = "[";
    for (int i = 0; i < 600; ++i) {
        if (i > 0) text += ',';
        text += "{\"n\":" + std::to_string(i) + ",\"items\":[";
        for (int j = 0; j < 300; ++j) text.append(j > 0 ? "," : "").append(std::to_string(i * 1000 + j));
        text += "],\"deep\":[[[\"x" + std::to_string(i) + "\"]]]}";
    }
    return text + "]";
}

TEST(JsonReader, ReadsContainersOfAnyWidth) {
    const std::string text = wide_document();
    const auto value = parse_json(text);
    ASSERT_TRUE(value) << value.error().message;
    ASSERT_EQ(value->as_array()->size(), 600u);
    EXPECT_EQ(to_json_text(*value), text);
}

TEST(JsonReader, RecoversAfterAFailureInTheSameThread) {
    // A refusal deep inside a large document leaves nothing behind for the next one.
    const std::string wide = wide_document();
    EXPECT_FALSE(parse_json(wide.substr(0, wide.size() - 1000)));

    EXPECT_FALSE(parse_json(R"([[1,2,{"a":[3,4,{"b":"x"}]},5],6,)"));
    const auto value = parse_json(R"([[7],{"c":8}])");
    ASSERT_TRUE(value);
    EXPECT_EQ(to_json_text(*value), R"([[7],{"c":8}])");
}

TEST(JsonBytes, RefusesInvalidUtf8AtTheFirstBadByte) {
    const std::vector<Refusal> cases = {
        {"\"\xFF\"", "UTF-8 invalide", 1},
        {"[1,] \xFF", "UTF-8 invalide", 5},
        {"\"ab\xC3\"", "UTF-8 invalide", 3},
        {"\xC0\x80", "UTF-8 invalide", 0},
        {"\xC1\xBF", "UTF-8 invalide", 0},
        {"\"\xE0\x80\xAF\"", "UTF-8 invalide", 1},
        {"\"\xED\xA0\x80\"", "UTF-8 invalide", 1},
        {"\"\xF0\x80\x80\x80\"", "UTF-8 invalide", 1},
        {"\"\xF4\x90\x80\x80\"", "UTF-8 invalide", 1},
        {"\"\xF5\x80\x80\x80\"", "UTF-8 invalide", 1},
        {"\"\xE2\x82x\"", "UTF-8 invalide", 1},
        {"\"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\x80\"", "UTF-8 invalide", 21},
        {"\"\xF0\x9F\x98\"", "UTF-8 invalide", 1},
        {"\"\xF0\x9F\x98", "UTF-8 invalide", 1},
        {"[1,]", "caractère inattendu", 3},
    };
    for (const Refusal& c : cases) {
        const auto result = parse_json_bytes(c.text);
        ASSERT_FALSE(result) << c.text;
        EXPECT_EQ(result.error().message, c.message) << c.text;
        EXPECT_EQ(result.error().offset, c.offset) << c.text;
    }
}

TEST(JsonBytes, ReadsValidUtf8) {
    const std::string text = "[\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\xEE\x80\x80\xED\x9F\xBF\"]";
    const auto value = parse_json_bytes(text);
    ASSERT_TRUE(value) << value.error().message;
    EXPECT_EQ(to_json_text(*value), text);
}

}  // namespace
}  // namespace korvendil::json

namespace korvendil::json {
namespace {

// The scanners step by 16 and 8 bytes: a special byte must be found at every
// position of strings of every short length.
TEST(JsonScanning, FindsSpecialBytesAtEveryPosition) {
    for (std::size_t length = 1; length <= 40; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            std::string plain(length, 'a');
            std::string escaped = plain;
            escaped.replace(at, 1, "\\n");
            const auto read = parse_json("\"" + escaped + "\"");
            ASSERT_TRUE(read && read->as_string()) << length << " " << at;
            plain[at] = '\n';
            EXPECT_EQ(*read->as_string(), plain);

            std::string control = std::string("\"").append(length, 'a').append("\"");
            control[1 + at] = '\x01';
            const auto refused = parse_json(control);
            ASSERT_FALSE(refused);
            EXPECT_EQ(refused.error().offset, 1 + at);

            std::string bytes = control;
            bytes[1 + at] = '\xff';
            const auto bad = parse_json_bytes(bytes);
            ASSERT_FALSE(bad);
            EXPECT_STREQ(bad.error().message, "UTF-8 invalide");
            EXPECT_EQ(bad.error().offset, 1 + at);

            std::string text(length, 'a');
            text[at] = '\x7f';
            std::string written;
            serialize_json_string(written, text);
            EXPECT_EQ(written, std::string("\"").append(at, 'a').append("\\u007f").append(length - at - 1, 'a').append("\""));
        }
    }
}

}  // namespace
}  // namespace korvendil::json
