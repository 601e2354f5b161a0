#pragma once
// Reading JSON text (RFC 8259, UTF-8) one step at a time, so that records read straight from
// text see their keys in the order of the text and the first failure met is the one reported.
// Messages are plain ("EOF while parsing an object", "expected `:`"); `at_position` adds where
// reading stood.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/result.h"

namespace kestrova::json {

using Json = nlohmann::json;

// Where a byte offset lies in a text: lines count from 1; the column is the number of
// characters of that line before the offset, so an error reported just after a character
// points at it and an empty text stands at line 1 column 0.
struct TextPosition {
    std::size_t line = 1;
    std::size_t column = 0;
};
TextPosition text_position(std::string_view text, std::size_t offset);

class TextReader {
public:
    // Arrays and objects nested deeper than this are refused, counting the outermost value.
    static constexpr std::size_t max_depth = 127;

    explicit TextReader(std::string_view text) : text_(text) {}

    // The first byte of the next token after white space, or -1 at the end of the text.
    int peek();

    // One whole value, built as a parsed value: numbers in their three forms ("-0" is a
    // floating-point number), objects keeping the last of a repeated key.
    Result<Json> value();
    // One whole value, checked like `value` but not kept.
    Result<void> skip();

    // Object and array steps. `begin_object` / `begin_array` consume the opening bracket (the
    // caller has peeked it). `next_member` reads the next key and its ":" and answers true, or
    // consumes the closing "}" and answers false; `next_element` answers true when an element
    // follows, or consumes "]" and answers false. The caller reads or skips every value.
    Result<void> begin_object();
    Result<bool> next_member(std::string& key);
    Result<void> begin_array();
    Result<bool> next_element();

    // Only white space may follow what was read: "trailing characters" otherwise.
    Result<void> finish();

    std::size_t offset() const { return pos_; }
    // "{message} at line {line} column {column}" for where reading stands.
    std::string at_position(std::string_view message) const;

private:
    struct Open {
        bool object;
        bool first;
    };

    void skip_white_space();
    Result<void> open(bool object);
    Result<std::string> string();
    Result<Json> number();
    Result<Json> literal();
    // Consumes the unexpected byte, so the position points at it.
    std::unexpected<std::string> unexpected(std::string text);

    std::string_view text_;
    std::size_t pos_ = 0;
    std::vector<Open> open_;
};

// Parses a whole JSON text into a value; only white space may follow it.
Result<Json> parse_text(std::string_view text);

}  // namespace kestrova::json
