/*
 * Tests the json layer: reading typed values from parsed JSON and straight from text, describing
 * values, the writer's escaping, float form and deep output, the UTF-8 check and the hex form.
 * Three small records (Mail, Line, Doc) each get their rules through a json_spec overload taking
 * json::Tag, and the tests show read_value, from_json_text and to_json applying those rules. Most
 * tests are tables of input text and the exact expected error text. read_error turns each result
 * into one comparable string. The only state the tests share is the specs, each built once in a
 * function-local static.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/hex.h"
#include "json/record.h"
#include "json/utf8.h"
#include "support/json_literal.h"

namespace kestrova {
namespace {

// Small records shaped like the program's: one with a whole-record default, two with
// per-field rules, a nested list.
struct Mail {
    std::string host;
    // The member initializer and mail_default both give 465, so a default-constructed Mail and the
    // whole-record default agree on the port.
    std::uint16_t port = 465;
    std::string scheme;
};
// The whole-record default: "{}" and "[]" yield this Mail, and a short array such as ["h"]
// replaces only its leading members, so host becomes "h" and scheme stays "smtps".
Mail mail_default() {
    return Mail{"", 465, "smtps"};
}
// The static is built once, on first call, and the reference stays valid for the program's life.
// The "struct Mail" text is what error messages print, as in "expected struct Mail".
inline const auto& json_spec(json::Tag<Mail>) {
    static const auto spec = json::record_with_default<Mail>(
        "struct Mail", &mail_default, json::member("host", &Mail::host),
        json::member("port", &Mail::port), json::member("scheme", &Mail::scheme));
    return spec;
}

// Declaration order here is the array form's position order: product_id, code, unit, qty, cost, so
// a full array has 5 elements.
struct Line {
    std::int64_t product_id = 0;
    std::string code;
    std::string unit;
    std::optional<std::int64_t> qty;
    std::int64_t cost = 0;
};
inline const auto& json_spec(json::Tag<Line>) {
    // The member order must follow the struct, because missing-field reports and array positions
    // follow the spec's order; "Doc" with only "rate" reports `name`, its first member.
    static const auto spec = json::record<Line>(
        "struct Line", json::required("product_id", &Line::product_id),
        json::defaulted("code", &Line::code, ""), json::defaulted("unit", &Line::unit, "kos"),
        json::optional("qty", &Line::qty), json::defaulted("cost", &Line::cost, 0));
    return spec;
}

// Every member is required. Lines are read through Line's own spec, and big is a u32 so values
// past the i32 range still fit.
struct Doc {
    std::string name;
    std::vector<Line> lines;
    double rate = 0;
    std::uint32_t big = 0;
};
inline const auto& json_spec(json::Tag<Doc>) {
    static const auto spec = json::record<Doc>(
        "struct Doc", json::required("name", &Doc::name), json::required("lines", &Doc::lines),
        json::required("rate", &Doc::rate), json::required("big", &Doc::big));
    return spec;
}

using test::J;

// Collapses a read into one string, "<ok>" on success or the error text, so table rows compare
// plain strings whatever T is.
template <class T>
std::string read_error(std::string_view text) {
    auto r = json::read_value<T>(J(text));
    return r ? std::string("<ok>") : r.error();
}

// Each row carries a function pointer to a read_error instance, so one table covers many target
// types.
TEST(JsonKinds, ScalarTable) {
    struct Case {
        const char* text;
        std::string (*read)(std::string_view);
        const char* expected;  // "<ok>" when the read succeeds
    };
    // Range and type failures read differently: 65536 is one past the u16 maximum of 65535 and
    // gives "invalid value", while 25.0 gives "invalid type" even though it is whole. Any
    // floating-point form is a type mismatch for an integer, and 1e2 is shown by its value as
    // `100.0`, not its text.
    const Case cases[] = {
        {"65535", &read_error<std::uint16_t>, "<ok>"},
        {"65536", &read_error<std::uint16_t>, "invalid value: integer `65536`, expected u16"},
        {"-1", &read_error<std::uint16_t>, "invalid value: integer `-1`, expected u16"},
        {"25.0", &read_error<std::uint16_t>, "invalid type: floating point `25.0`, expected u16"},
        {"\"587\"", &read_error<std::uint16_t>, "invalid type: string \"587\", expected u16"},
        {"4294967295", &read_error<std::uint32_t>, "<ok>"},
        {"4294967296", &read_error<std::uint32_t>,
         "invalid value: integer `4294967296`, expected u32"},
        {"9223372036854775807", &read_error<std::int64_t>, "<ok>"},
        {"-9223372036854775808", &read_error<std::int64_t>, "<ok>"},
        {"9223372036854775808", &read_error<std::int64_t>,
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"2.5", &read_error<std::int64_t>, "invalid type: floating point `2.5`, expected i64"},
        {"1.0", &read_error<std::int64_t>, "invalid type: floating point `1.0`, expected i64"},
        {"1e2", &read_error<std::int64_t>, "invalid type: floating point `100.0`, expected i64"},
        {"true", &read_error<std::int64_t>, "invalid type: boolean `true`, expected i64"},
        {"\"x\"", &read_error<double>, "invalid type: string \"x\", expected f64"},
        {"null", &read_error<std::string>, "invalid type: null, expected a string"},
        {"5", &read_error<std::string>, "invalid type: integer `5`, expected a string"},
        {"1", &read_error<bool>, "invalid type: integer `1`, expected a boolean"},
        {"null", &read_error<std::optional<std::string>>, "<ok>"},
        {"3", &read_error<std::optional<std::string>>,
         "invalid type: integer `3`, expected a string"},
        {"{}", &read_error<std::vector<std::int64_t>>, "invalid type: map, expected a sequence"},
        {"[1,2.5]", &read_error<std::vector<std::int64_t>>,
         "invalid type: floating point `2.5`, expected i64"},
        {"-1", &read_error<std::uint64_t>, "invalid value: integer `-1`, expected usize"},
        {"1.5", &read_error<std::uint64_t>, "invalid type: floating point `1.5`, expected usize"},
        {"256", &read_error<std::uint8_t>, "invalid value: integer `256`, expected u8"},
        {"[1,2]", &read_error<std::array<std::uint8_t, 3>>,
         "invalid length 2, expected an array of length 3"},
    };
    // Streaming c.text makes a failing row name its input.
    for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.expected) << c.text;

    // An integer JSON value is accepted where a double is wanted, the reverse of integer fields
    // refusing floats.
    EXPECT_EQ(*json::read_value<double>(J("7")), 7.0);
    EXPECT_FALSE(json::read_value<std::optional<std::int64_t>>(J("null"))->has_value());
}

// describe yields the phrases used after "invalid type:". Strings are quoted with their escapes
// restored, and containers are named only by kind.
TEST(JsonKinds, ValueDescriptions) {
    const std::pair<const char*, const char*> cases[] = {
        {"null", "null"},
        {"true", "boolean `true`"},
        {"false", "boolean `false`"},
        {"-5", "integer `-5`"},
        {"18446744073709551615", "integer `18446744073709551615`"},
        {"0.5", "floating point `0.5`"},
        {R"("a\"b\\c")", R"(string "a\"b\\c")"},
        {"[1]", "sequence"},
        {"{\"a\":1}", "map"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(json::describe(J(text)), want) << text;
}

// The empty object and the empty array both produce the whole default, checked through port and
// scheme.
TEST(JsonRecords, WholeRecordDefault) {
    for (const char* text : {"{}", "[]"}) {
        auto m = json::read_value<Mail>(J(text));
        ASSERT_TRUE(m) << text;
        EXPECT_EQ(m->port, 465);
        EXPECT_EQ(m->scheme, "smtps");
    }
    auto partial = json::read_value<Mail>(J(R"(["h"])"));
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->host, "h");
    EXPECT_EQ(partial->scheme, "smtps");
    // Four elements for a three-member record is refused by count before any element matters.
    EXPECT_EQ(read_error<Mail>("[\"h\",1,\"s\",4]"),
              "invalid length 4, expected fewer elements in array");
    // A null is not taken as an absent record and is refused like any other wrong type.
    EXPECT_EQ(read_error<Mail>("null"), "invalid type: null, expected struct Mail");
    EXPECT_EQ(read_error<Mail>("5"), "invalid type: integer `5`, expected struct Mail");
    // Case counts: "Port" is an unknown key and its value is never examined.
    auto odd = json::read_value<Mail>(J(R"({"Port":[1,{"x":null}],"host":"a"})"));
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->port, 465);
    // Two wrong members: the one whose key sorts first is reported.
    EXPECT_EQ(read_error<Mail>(R"({"scheme":5,"port":"x"})"),
              "invalid type: string \"x\", expected u16");
}

TEST(JsonRecords, ObjectForm) {
    // Only the required field is present: unit takes its default "kos" and qty stays empty.
    auto line = json::read_value<Line>(J(R"({"product_id":3})"));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->unit, "kos");
    EXPECT_FALSE(line->qty.has_value());
    EXPECT_EQ(read_error<Line>(R"({"code":"x"})"), "missing field `product_id`");
    // A wrong member is reported before a missing one.
    EXPECT_EQ(read_error<Line>(R"({"unit":1})"), "invalid type: integer `1`, expected a string");
    // The first missing field is named in declaration order.
    EXPECT_EQ(read_error<Doc>(R"({"rate":1})"), "missing field `name`");
    // Null is not absence: a defaulted field still refuses it.
    EXPECT_EQ(read_error<Line>(R"({"product_id":1,"code":null})"),
              "invalid type: null, expected a string");
    // Nested failures come out unchanged.
    EXPECT_EQ(read_error<Doc>(R"({"name":"n","lines":[{"product_id":1.5}],"rate":1,"big":0})"),
              "invalid type: floating point `1.5`, expected i64");
}

// In array form, members are read by position in declaration order. Trailing defaulted members may
// be left out, but a shorter array is refused.
TEST(JsonRecords, ArrayForm) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"[]", "invalid length 0, expected struct Line with 5 elements"},
        // code and unit have defaults, qty is optional: it needs its element.
        {"[1]", "invalid length 3, expected struct Line with 5 elements"},
        {"[1,\"c\",\"u\"]", "invalid length 3, expected struct Line with 5 elements"},
        {"[1,\"c\",\"u\",null]", "<ok>"},
        {"[1,\"c\",\"u\",null,5,6]", "invalid length 6, expected fewer elements in array"},
        // An element's own error wins over the surplus.
        {"[1,\"c\",\"u\",null,\"x\",6]", "invalid type: string \"x\", expected i64"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error<Line>(c.text), c.expected) << c.text;
    // A four-element array leaves out cost, which then takes its default 0.
    auto line = json::read_value<Line>(J("[1,\"c\",\"u\",null]"));
    EXPECT_EQ(line->cost, 0);
}

// Writing puts keys in declaration order, keeps ".0" on whole floats, writes an empty optional as
// null, escapes quotes and writes é as-is. 4000000000 is above the i32 maximum but within u32.
TEST(JsonRecords, RoundTrip) {
    Doc d{"é \"n\"",
          {Line{1, "c", "kos", 4, -7}, Line{2, "", "l", std::nullopt, 0}},
          22.0,
          4000000000u};
    std::string text = json::to_json(d);
    EXPECT_EQ(
        text,
        R"({"name":"é \"n\"","lines":[{"product_id":1,"code":"c","unit":"kos","qty":4,"cost":-7},)"
        R"({"product_id":2,"code":"","unit":"l","qty":null,"cost":0}],"rate":22.0,"big":4000000000})");
    auto back = json::from_json_text<Doc>(text);
    ASSERT_TRUE(back);
    // Writing the re-read value again must give the same text, byte for byte.
    EXPECT_EQ(json::to_json(*back), text);
}

TEST(JsonParse, NumberFormsAndKeys) {
    // 18446744073709551616 is one past the u64 maximum, so it can only be kept as a float.
    auto v = J(R"({"b":1,"a":-1,"c":1.0,"d":18446744073709551616,"a":2,"Z":0,"é":0})");
    EXPECT_TRUE(v["b"].is_number_unsigned());
    EXPECT_TRUE(v["a"].is_number_unsigned());  // the last repeated key wins
    EXPECT_TRUE(v["c"].is_number_float());
    EXPECT_TRUE(v["d"].is_number_float());
    std::string keys;
    for (auto it = v.begin(); it != v.end(); ++it) keys += it.key() + ",";
    // Keys come out in byte order: "Z" sorts before the lowercase keys, and "é" is last because
    // its UTF-8 bytes are above ASCII.
    EXPECT_EQ(keys, "Z,a,b,c,d,é,");
    EXPECT_FALSE(json::parse("{bad").has_value());
}

// Worked position: in {"product_id":1,"product_id":2} the second key's closing quote is character
// 28, so column 29 is the ':' after the repeated key. For "\"é\"" the column is 3 (three
// characters in four bytes), and empty text gives column 0.
TEST(JsonText, ReadingStraightFromTextGivesExactTexts) {
    // Records read from text see the keys in the text's order; every failure says where
    // reading stood (the column counts characters of the line read so far).
    struct Case {
        std::string text;
        std::string expected;  // "<ok>" when the read succeeds
    };
    const Case cases[] = {
        // Repeated keys: a parsed value keeps the last one, the text reader refuses the second.
        {R"({"product_id":1,"product_id":2})", "duplicate field `product_id` at line 1 column 29"},
        {"{\n  \"product_id\": 1,\n  \"code\": \"a\",\n  \"code\": \"b\"\n}",
         "duplicate field `code` at line 4 column 9"},
        {R"({"x":1,"x":2,"product_id":1})", "<ok>"},  // unknown keys may repeat
        // Failures of the record rules, with the position after the value concerned.
        {"{\n  \"product_id\": \"7\"\n}",
         "invalid type: string \"7\", expected i64 at line 2 column 19"},
        {"{\n  \"code\": \"a\"\n}", "missing field `product_id` at line 3 column 1"},
        {"[\n  1,\n  \"c\"\n]",
         "invalid length 3, expected struct Line with 5 elements at line 4 column 1"},
        {"[1,\"c\",\"u\",null,5,6]",
         "invalid length 6, expected fewer elements in array at line 1 column 20"},
        {"null", "invalid type: null, expected struct Line at line 1 column 4"},
        {"\"é\"", "invalid type: string \"é\", expected struct Line at line 1 column 3"},
        // "-0" is a floating-point number, so an integer field refuses it.
        {R"({"product_id":-0})",
         "invalid type: floating point `-0.0`, expected i64 at line 1 column 16"},
        {R"({"product_id":0})", "<ok>"},
        // Cut-off text.
        {"", "EOF while parsing a value at line 1 column 0"},
        {"{\"product_id\":1", "EOF while parsing an object at line 1 column 15"},
        {"{\"product_id\":", "EOF while parsing a value at line 1 column 14"},
        {"{\"code\":\"ab", "EOF while parsing a string at line 1 column 11"},
        {"[1,\"c\"", "EOF while parsing a list at line 1 column 6"},
        {"{\"product_id\":1,", "EOF while parsing a value at line 1 column 16"},
        {"{\"product_id\":-", "EOF while parsing a value at line 1 column 15"},
        // Text that is not JSON.
        {"{\"product_id\" 1}", "expected `:` at line 1 column 15"},
        {"{\"product_id\":1 \"code\":\"a\"}", "expected `,` or `}` at line 1 column 17"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"product_id\":1,}", "trailing comma at line 1 column 17"},
        {"{product_id:1}", "key must be a string at line 1 column 2"},
        {"{\"product_id\":tru}", "expected value at line 1 column 18"},
        {"{\"product_id\":1x}", "expected `,` or `}` at line 1 column 16"},
        {"{\"product_id\":1.}", "invalid number at line 1 column 17"},
        {"{\"product_id\":1e400}", "number out of range at line 1 column 19"},
        {"{\"code\":\"\\q\"}", "invalid escape at line 1 column 11"},
        {"{\"code\":\"a\tb\"}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
        {"{\"code\":\"\xff\"}", "invalid UTF-8 in string at line 1 column 10"},
        {"{\"code\":\"\\ud800\"}", "lone surrogate in hex escape at line 1 column 15"},
        {"{\"product_id\":1} x", "trailing characters at line 1 column 18"},
        {"{\"product_id\":1}\n\t ", "<ok>"},
    };
    for (const auto& c : cases) {
        // from_json_text reads the text directly instead of through a parsed value, which is why
        // it can see and refuse a repeated field.
        auto r = json::from_json_text<Line>(c.text);
        EXPECT_EQ(r ? std::string("<ok>") : r.error(), c.expected) << c.text;
    }
    // A float field keeps the sign of "-0"; nested records and lists are read from the text too.
    auto d =
        json::from_json_text<Doc>(R"({"name":"n","lines":[{"product_id":1}],"rate":-0,"big":0})");
    ASSERT_TRUE(d) << d.error();
    // signbit proves the double holds negative zero, which equality with 0.0 could not show.
    EXPECT_TRUE(std::signbit(d->rate));
    EXPECT_EQ(json::from_json_text<Doc>(
                  R"({"name":"n","lines":[{"product_id":1,"product_id":1}],"rate":1,"big":0})")
                  .error(),
              "duplicate field `product_id` at line 1 column 50");
}

TEST(JsonText, ParsedValuesAndTheirNumberForms) {
    // "-0" is stored as a float so that its sign survives. 1e-400 underflows to 0.0 rather than
    // failing, unlike 1e400 in the text reader.
    auto v = J(R"({"i":-0,"f":-0.0,"u":0,"n":-1,"big":18446744073709551616,"tiny":1e-400})");
    EXPECT_TRUE(v["i"].is_number_float());
    EXPECT_TRUE(std::signbit(v["i"].get<double>()));
    EXPECT_TRUE(v["f"].is_number_float());
    EXPECT_TRUE(v["u"].is_number_unsigned());
    EXPECT_TRUE(v["n"].is_number_integer() && !v["n"].is_number_unsigned());
    EXPECT_TRUE(v["big"].is_number_float());
    EXPECT_EQ(v["tiny"].get<double>(), 0.0);
    // Escapes decode, surrogate pairs included; the parse never stops at the first error silently.
    EXPECT_EQ(J(R"("\u010d\ud83d\ude00\/")").get<std::string>(), "\xc4\x8d\xf0\x9f\x98\x80/");
    EXPECT_EQ(json::parse("[1,\n2,,3]").error(), "expected value at line 2 column 3");
    // Deep nesting is refused before it can exhaust the stack.
    const std::string deep_ok = std::string(127, '[') + std::string(127, ']');
    // 127 levels parse, and the 128th '[' is refused at column 128, the position of that bracket.
    EXPECT_TRUE(json::parse(deep_ok));
    const std::string too_deep = std::string(128, '[') + std::string(128, ']');
    EXPECT_EQ(json::parse(too_deep).error(), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonText, PositionsCountCharactersOfTheLine) {
    // Lines count from 1, and the column is 0 before any character is read.
    EXPECT_EQ(json::text_position("", 0).line, 1u);
    EXPECT_EQ(json::text_position("", 0).column, 0u);
    auto p = json::text_position("ab\n\xc4\x8d\xc5\xbex", 8);  // "čžx" on line 2
    EXPECT_EQ(p.line, 2u);
    EXPECT_EQ(p.column, 3u);
}

TEST(Utf8, StrictCheck) {
    struct U {
        std::string text;
        bool valid;
    };
    const std::vector<U> cases = {
        {"", true},
        {"plain", true},
        {"\xC4\x8D"
         "a\xC5\xBE",
         true},                       // č a ž
        {"\xF0\x9F\x9B\x92", true},   // a four-byte character
        {"\xC0\x80", false},          // overlong NUL
        {"\xE0\x80\xAF", false},      // overlong "/"
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"\xE2\x82", false},          // cut short
        {"\x80", false},              // a stray continuation byte
    };
    // PrintToString prints the bytes escaped, so a failing invalid sequence stays readable.
    for (const auto& c : cases)
        EXPECT_EQ(json::is_valid_utf8(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(Hex, LowerCaseTwoDigitsPerByte) {
    const std::byte bytes[] = {std::byte{0x00}, std::byte{0x0f}, std::byte{0xa5}, std::byte{0xff}};
    // Each byte gives exactly two lowercase digits, leading zero kept, so 0x00 becomes "00" and
    // 0x0f becomes "0f".
    EXPECT_EQ(json::hex_text(bytes), "000fa5ff");
    // Only the bad 0xff is replaced; the valid two-byte sequence after it is kept.
    EXPECT_EQ(json::valid_utf8("a\xff\xc4\x8d"), "a\xEF\xBF\xBD\xc4\x8d");
}

TEST(JsonWriter, Escaping) {
    std::string out;
    json::write_string(out, "q\" b\\ n\n x\x01 t\t \x7f /é");
    EXPECT_EQ(out, "\"q\\\" b\\\\ n\\n x\\u0001 t\\t \x7f /é\"");
    out.clear();
    json::write_string(out, "\b\f\r\x1b");
    EXPECT_EQ(out, "\"\\b\\f\\r\\u001b\"");
    // Invalid UTF-8 never fails: each bad byte becomes U+FFFD.
    out.clear();
    // The literal is split so that 'b' is not swallowed into the \xff hex escape. The lone 0xc3 at
    // the end is a lead byte cut short.
    json::write_string(out,
                       "a\xff"
                       "b\xc3");
    EXPECT_EQ(out,
              "\"a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD\"");
    out.clear();
    json::write_string(out, "\xed\xa0\x80");  // an encoded surrogate is not valid UTF-8
    // Each of the three bytes is replaced on its own, giving three U+FFFD.
    EXPECT_EQ(out, "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

TEST(JsonWriter, DeepValuesAreWrittenWithoutRecursion) {
    // A parsed answer from outside nests as deep as its size allows; a million levels once ran
    // the writer out of stack.
    const std::size_t depth = 1'000'000;
    // The output must match the input text exactly at a million levels of nesting.
    const std::string text = std::string(depth, '[') + "{\"a\":null}" + std::string(depth, ']');
    const auto value = nlohmann::json::parse(text);
    std::string out;
    json::write_value(out, value);
    EXPECT_EQ(out, text);
    out.clear();
    json::write_value(out, nlohmann::json::parse(R"({"b":[1,{"c":[]},{}],"a":"x"})"));
    // Object keys come out sorted, so "a" precedes "b" although the input had "b" first.
    EXPECT_EQ(out, R"({"a":"x","b":[1,{"c":[]},{}]})");
}

TEST(JsonWriter, FloatForm) {
    // Whole values keep ".0"; 1e15 is written in full and 1e16 in exponent form with '+'. 0.00001
    // stays plain while 0.000001 becomes 1e-6. 0.30000000000000004 keeps every digit it needs to
    // read back as the same double.
    const std::pair<double, const char*> cases[] = {
        {0.1, "0.1"},
        {100.0, "100.0"},
        {1e16, "1e+16"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {1e15, "1000000000000000.0"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {1.5e-7, "1.5e-7"},
        {2.5e20, "2.5e+20"},
        {0.00012, "0.00012"},
        {12.5, "12.5"},
        {-1.0, "-1.0"},
        {0.30000000000000004, "0.30000000000000004"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {5e-324, "5e-324"},
    };
    for (const auto& [v, want] : cases) {
        std::string out;
        json::write_f64(out, v);
        EXPECT_EQ(out, want);
    }
    // NaN and both infinities have no JSON number form and are written as null.
    for (double v : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        std::string out;
        json::write_f64(out, v);
        EXPECT_EQ(out, "null");
    }
}

TEST(JsonWriter, ArgumentErrors) {
    // missing_key gives the inner sentence, and invalid_args wraps it with the argument and
    // command names in backticks.
    EXPECT_EQ(json::invalid_args("settings", "settings_save",
                                 json::missing_key("settings_save", "settings")),
              "invalid args `settings` for command `settings_save`: command settings_save missing "
              "required key "
              "settings");
}

TEST(JsonWriter, JsonOutBuildsCompactObjects) {
    // Calls go in document order, a key before each object value and each begin matched by its
    // end. JsonOut adds every comma itself, and the result builds up in o.out.
    json::JsonOut o;
    o.begin_object();
    o.key("ok");
    o.value(true);
    o.key("error");
    o.null();
    o.key("list");
    o.begin_array();
    o.value(std::int64_t{1});
    o.value(2.0);
    o.end_array();
    o.end_object();
    EXPECT_EQ(o.out, R"({"ok":true,"error":null,"list":[1,2.0]})");
}

}  // namespace
}  // namespace kestrova
