/*
 * Turns parsed JSON values into typed results and builds the error texts that go with refusals.
 * parse hands the whole text to the text reader. describe renders a value as a short phrase, which
 * invalid_type folds into an "invalid type" message. Each read_* function checks the stored kind
 * of a value and either returns it converted or fails with such a message. Integers can be held in
 * a signed or an unsigned form, so the integer readers accept both and test the range themselves.
 */
#include "json/reader.h"

#include "json/text_reader.h"
#include "json/writer.h"

namespace kestrova::json {

Result<Json> parse(std::string_view text) {
    return parse_text(text);
}

// Numbers and strings are shown with their value. Strings go through write_string, so they appear
// quoted and escaped. A discarded value reads as null.
std::string describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            return "null";
        case Json::value_t::boolean:
            return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Json::value_t::number_integer:
            return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case Json::value_t::number_unsigned:
            return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case Json::value_t::number_float: {
            std::string t;
            write_f64(t, value.get<double>());
            return "floating point `" + t + "`";
        }
        case Json::value_t::string: {
            std::string t;
            write_string(t, value.get_ref<const std::string&>());
            return "string " + t;
        }
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        case Json::value_t::binary:
            return "bytes";
    }
    return "null";
}

// For example, a value 5 checked against "a string" gives "invalid type: integer `5`, expected a
// string".
std::string invalid_type(const Json& value, std::string_view expected) {
    return invalid_type_of(describe(value), expected);
}

std::string invalid_type_of(std::string_view description, std::string_view expected) {
    std::string out = "invalid type: ";
    out += description;
    out += ", expected ";
    out += expected;
    return out;
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
    std::string out = "invalid args `";
    out += key;
    out += "` for command `";
    out += command;
    out += "`: ";
    out += reason;
    return out;
}

std::string missing_key(std::string_view command, std::string_view key) {
    std::string out = "command ";
    out += command;
    out += " missing required key ";
    out += key;
    return out;
}

Result<std::string> read_text(const Json& v) {
    if (!v.is_string()) return fail(invalid_type(v, "a string"));
    return v.get<std::string>();
}

Result<bool> read_bool(const Json& v) {
    if (!v.is_boolean()) return fail(invalid_type(v, "a boolean"));
    return v.get<bool>();
}

Result<std::int64_t> read_i64(const Json& v) {
    // The text reader stores non-negative integer literals in the unsigned form, so a positive i64
    // normally arrives here. One above INT64_MAX is refused as a wrong value, not a wrong type.
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX))
            return fail("invalid value: integer `" + std::to_string(u) + "`, expected i64");
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) return fail(invalid_type(v, "i64"));
    return fail(invalid_type(v, "i64"));
}

Result<double> read_f64(const Json& v) {
    // Integers of either form are widened to double, so an integer given where a float is expected
    // is accepted.
    if (v.is_number_unsigned()) return static_cast<double>(v.get<std::uint64_t>());
    if (v.is_number_integer()) return static_cast<double>(v.get<std::int64_t>());
    if (v.is_number_float()) return v.get<double>();
    return fail(invalid_type(v, "f64"));
}

// Checks the range for both integer forms. With max 255 and name "u8", both 300 and -1 fail as
// "invalid value: integer `…`, expected u8", while 2.5 fails as an invalid type.
Result<std::uint64_t> read_unsigned(const Json& v, std::uint64_t max, std::string_view name) {
    std::string expected(name);
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > max)
            return fail("invalid value: integer `" + std::to_string(u) + "`, expected " + expected);
        return u;
    }
    if (v.is_number_integer()) {
        auto i = v.get<std::int64_t>();
        if (i < 0 || static_cast<std::uint64_t>(i) > max)
            return fail("invalid value: integer `" + std::to_string(i) + "`, expected " + expected);
        return static_cast<std::uint64_t>(i);
    }
    return fail(invalid_type(v, expected));
}

}  // namespace kestrova::json
