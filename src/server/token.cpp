#include "server/token.h"

#include <array>
#include <cstddef>
#include <random>

#include "platform/random.h"

namespace kestrova::server {

std::string new_access_token() {
    std::array<std::byte, 16> bytes{};
    if (!platform::random_bytes(bytes)) {
        // The kernel source does not fail in practice; random_device is the next best source.
        std::random_device rd;
        for (auto& b : bytes) b = static_cast<std::byte>(rd() & 0xFF);
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (std::byte b : bytes) {
        auto v = std::to_integer<unsigned>(b);
        out += hex[v >> 4];
        out += hex[v & 0xF];
    }
    return out;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    volatile unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff = diff | static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool check_work_token(const SharedValue<std::string>& work_token, std::string_view t) {
    if (t.empty()) return false;
    auto pass = work_token.inspect([&](const std::string& token) { return constant_time_equal(t, token); });
    return pass.value_or(false);
}

}  // namespace kestrova::server
