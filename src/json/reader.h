#pragma once
// Reading typed values out of a parsed JSON value, with the error texts the page sees.
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/result.h"

namespace kestrova::json {

using Json = nlohmann::json;

// Parses a whole JSON text. Objects keep unique keys in byte order, the last repeated key
// winning; "-0" is a floating-point number. A failure carries " at line L column C".
Result<Json> parse(std::string_view text);

// "null", "boolean `true`", "integer `5`", "floating point `25.0`", "string \"a\"", "sequence",
// "map".
std::string describe(const Json& value);

// "invalid type: {0}, expected {1}"
std::string invalid_type(const Json& value, std::string_view expected);
std::string invalid_type_of(std::string_view description, std::string_view expected);

// The dispatcher's wrapping of an argument that cannot be read.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);
// "command {0} missing required key {1}"
std::string missing_key(std::string_view command, std::string_view key);

// Readers of scalar kinds.
Result<std::string> read_text(const Json& v);
Result<bool> read_bool(const Json& v);
Result<std::int64_t> read_i64(const Json& v);
Result<double> read_f64(const Json& v);
// Unsigned integer within [0, max]; `name` is the kind's name in errors ("u8", "u16", "u32",
// "usize").
Result<std::uint64_t> read_unsigned(const Json& v, std::uint64_t max, std::string_view name);

}  // namespace kestrova::json
