#pragma once
// JSON written in a test as text, parsed for use as a value; a literal that does not parse
// fails the test where it is used.
#include <gtest/gtest.h>

#include <string_view>

#include "json/reader.h"

namespace kestrova::test {

inline json::Json J(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error());
    return v.value_or(json::Json());
}

}  // namespace kestrova::test
