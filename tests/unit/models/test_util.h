#pragma once
// Small helpers shared by the models tests.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "json/reader.h"
#include "json/result.h"
#include "support/json_literal.h"

namespace kestrova::test {

// "<ok>" for success, else the error text: lets one table hold both kinds of case.
template <class T>
std::string outcome(const Result<T>& r) {
    return r ? std::string("<ok>") : r.error();
}

struct Case {
    const char* text;
    const char* expected;
};

template <class Reader, std::size_t N>
void check_cases(Reader&& read, const Case (&cases)[N]) {
    for (const auto& c : cases) EXPECT_EQ(outcome(read(J(c.text))), c.expected) << c.text;
}

}  // namespace kestrova::test
