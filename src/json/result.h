#pragma once
// "A value or one error text": how every fallible function in Kestrova answers.
#include <expected>
#include <string>
#include <utility>

namespace kestrova {

template <class T>
using Result = std::expected<T, std::string>;

// Success of a Result<void>.
inline Result<void> ok() {
    return {};
}

// The failing side of any Result: `return fail("Invalid price");`
inline std::unexpected<std::string> fail(std::string text) {
    return std::unexpected<std::string>(std::move(text));
}

}  // namespace kestrova
