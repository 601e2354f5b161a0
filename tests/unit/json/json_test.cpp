#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/record.h"

namespace kestrova {
namespace {

// Small records shaped like the program's: one with a whole-record default, two with
// per-field rules, a nested list.
struct Mail {
    std::string host;
    std::uint16_t port = 465;
    std::string scheme;
};
Mail mail_default() { return Mail{"", 465, "smtps"}; }
inline const auto& json_spec(json::Tag<Mail>) {
    static const auto spec = json::record_with_default<Mail>(
        "struct Mail", &mail_default, json::member("host", &Mail::host), json::member("port", &Mail::port),
        json::member("scheme", &Mail::scheme));
    return spec;
}

struct Line {
    std::int64_t product_id = 0;
    std::string code;
    std::string unit;
    std::optional<std::int64_t> qty;
    std::int64_t cost = 0;
};
inline const auto& json_spec(json::Tag<Line>) {
    static const auto spec = json::record<Line>(
        "struct Line", "struct Line with 5 elements", json::required("product_id", &Line::product_id),
        json::defaulted("code", &Line::code, ""), json::defaulted("unit", &Line::unit, "kos"),
        json::optional("qty", &Line::qty), json::defaulted("cost", &Line::cost, 0));
    return spec;
}

struct Doc {
    std::string name;
    std::vector<Line> lines;
    double rate = 0;
    std::uint32_t big = 0;
};
inline const auto& json_spec(json::Tag<Doc>) {
    static const auto spec = json::record<Doc>("struct Doc", "struct Doc with 4 elements",
                                               json::required("name", &Doc::name), json::required("lines", &Doc::lines),
                                               json::required("rate", &Doc::rate), json::required("big", &Doc::big));
    return spec;
}

json::Json J(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v.value_or(json::Json());
}

template <class T>
std::string read_error(std::string_view text) {
    auto r = json::read_value<T>(J(text));
    return r ? std::string("<ok>") : r.error();
}

TEST(JsonKinds, ScalarTable) {
    struct Case {
        const char* text;
        std::string (*read)(std::string_view);
        const char* expected;  // "<ok>" when the read succeeds
    };
    const Case cases[] = {
        {"65535", &read_error<std::uint16_t>, "<ok>"},
        {"65536", &read_error<std::uint16_t>, "invalid value: integer `65536`, expected u16"},
        {"-1", &read_error<std::uint16_t>, "invalid value: integer `-1`, expected u16"},
        {"25.0", &read_error<std::uint16_t>, "invalid type: floating point `25.0`, expected u16"},
        {"\"587\"", &read_error<std::uint16_t>, "invalid type: string \"587\", expected u16"},
        {"4294967295", &read_error<std::uint32_t>, "<ok>"},
        {"4294967296", &read_error<std::uint32_t>, "invalid value: integer `4294967296`, expected u32"},
        {"9223372036854775807", &read_error<std::int64_t>, "<ok>"},
        {"-9223372036854775808", &read_error<std::int64_t>, "<ok>"},
        {"9223372036854775808", &read_error<std::int64_t>, "invalid value: integer `9223372036854775808`, expected i64"},
        {"2.5", &read_error<std::int64_t>, "invalid type: floating point `2.5`, expected i64"},
        {"1.0", &read_error<std::int64_t>, "invalid type: floating point `1.0`, expected i64"},
        {"1e2", &read_error<std::int64_t>, "invalid type: floating point `100.0`, expected i64"},
        {"true", &read_error<std::int64_t>, "invalid type: boolean `true`, expected i64"},
        {"\"x\"", &read_error<double>, "invalid type: string \"x\", expected f64"},
        {"null", &read_error<std::string>, "invalid type: null, expected a string"},
        {"5", &read_error<std::string>, "invalid type: integer `5`, expected a string"},
        {"1", &read_error<bool>, "invalid type: integer `1`, expected a boolean"},
        {"null", &read_error<std::optional<std::string>>, "<ok>"},
        {"3", &read_error<std::optional<std::string>>, "invalid type: integer `3`, expected a string"},
        {"{}", &read_error<std::vector<std::int64_t>>, "invalid type: map, expected a sequence"},
        {"[1,2.5]", &read_error<std::vector<std::int64_t>>, "invalid type: floating point `2.5`, expected i64"},
        {"-1", &read_error<std::uint64_t>, "invalid value: integer `-1`, expected usize"},
        {"1.5", &read_error<std::uint64_t>, "invalid type: floating point `1.5`, expected usize"},
        {"256", &read_error<std::uint8_t>, "invalid value: integer `256`, expected u8"},
        {"[1,2]", &read_error<std::array<std::uint8_t, 3>>, "invalid length 2, expected an array of length 3"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.expected) << c.text;

    EXPECT_EQ(*json::read_value<double>(J("7")), 7.0);
    EXPECT_FALSE(json::read_value<std::optional<std::int64_t>>(J("null"))->has_value());
}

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
    EXPECT_EQ(read_error<Mail>("[\"h\",1,\"s\",4]"), "invalid length 4, expected fewer elements in array");
    EXPECT_EQ(read_error<Mail>("null"), "invalid type: null, expected struct Mail");
    EXPECT_EQ(read_error<Mail>("5"), "invalid type: integer `5`, expected struct Mail");
    // Case counts: "Port" is an unknown key and its value is never examined.
    auto odd = json::read_value<Mail>(J(R"({"Port":[1,{"x":null}],"host":"a"})"));
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->port, 465);
    // Two wrong members: the one whose key sorts first is reported.
    EXPECT_EQ(read_error<Mail>(R"({"scheme":5,"port":"x"})"), "invalid type: string \"x\", expected u16");
}

TEST(JsonRecords, ObjectForm) {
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
    EXPECT_EQ(read_error<Line>(R"({"product_id":1,"code":null})"), "invalid type: null, expected a string");
    // Nested failures come out unchanged.
    EXPECT_EQ(read_error<Doc>(R"({"name":"n","lines":[{"product_id":1.5}],"rate":1,"big":0})"),
              "invalid type: floating point `1.5`, expected i64");
}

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
    auto line = json::read_value<Line>(J("[1,\"c\",\"u\",null]"));
    EXPECT_EQ(line->cost, 0);
}

TEST(JsonRecords, RoundTrip) {
    Doc d{"é \"n\"", {Line{1, "c", "kos", 4, -7}, Line{2, "", "l", std::nullopt, 0}}, 22.0, 4000000000u};
    std::string text = json::to_json(d);
    EXPECT_EQ(text,
              R"({"name":"é \"n\"","lines":[{"product_id":1,"code":"c","unit":"kos","qty":4,"cost":-7},)"
              R"({"product_id":2,"code":"","unit":"l","qty":null,"cost":0}],"rate":22.0,"big":4000000000})");
    auto back = json::from_json_text<Doc>(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(json::to_json(*back), text);
}

TEST(JsonParse, NumberFormsAndKeys) {
    auto v = J(R"({"b":1,"a":-1,"c":1.0,"d":18446744073709551616,"a":2,"Z":0,"é":0})");
    EXPECT_TRUE(v["b"].is_number_unsigned());
    EXPECT_TRUE(v["a"].is_number_unsigned());  // the last repeated key wins
    EXPECT_TRUE(v["c"].is_number_float());
    EXPECT_TRUE(v["d"].is_number_float());
    std::string keys;
    for (auto it = v.begin(); it != v.end(); ++it) keys += it.key() + ",";
    EXPECT_EQ(keys, "Z,a,b,c,d,é,");
    EXPECT_FALSE(json::parse("{bad").has_value());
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
    json::write_string(out, "a\xff" "b\xc3");
    EXPECT_EQ(out, "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"");
    out.clear();
    json::write_string(out, "\xed\xa0\x80");  // an encoded surrogate is not valid UTF-8
    EXPECT_EQ(out, "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

TEST(JsonWriter, FloatForm) {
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
    for (double v : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        std::string out;
        json::write_f64(out, v);
        EXPECT_EQ(out, "null");
    }
}

TEST(JsonWriter, ArgumentErrors) {
    EXPECT_EQ(json::invalid_args("settings", "settings_save", json::missing_key("settings_save", "settings")),
              "invalid args `settings` for command `settings_save`: command settings_save missing required key "
              "settings");
}

TEST(JsonWriter, JsonOutBuildsCompactObjects) {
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
