/*
 * Both hex_text overloads reserve two characters per input byte and pass each byte to append_hex,
 * which writes the high nibble first.
 */
#pragma once
// Bytes written as lower-case hexadecimal digits, two per byte.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kestrova::json {

inline void append_hex(std::string& out, std::uint8_t byte) {
    static constexpr char digits[] = "0123456789abcdef";
    out += digits[byte >> 4];
    out += digits[byte & 0xF];
}

inline std::string hex_text(std::span<const std::byte> bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::byte b : bytes) append_hex(out, std::to_integer<std::uint8_t>(b));
    return out;
}

// Casting through uint8_t first turns a negative char such as 0xF0 into 240, which gives "f0".
inline std::string hex_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) append_hex(out, static_cast<std::uint8_t>(c));
    return out;
}

}  // namespace kestrova::json
