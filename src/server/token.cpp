#include "server/token.h"

#include <array>
#include <cstddef>
#include <random>

#include "json/hex.h"
#include "platform/constant_time.h"
#include "platform/random.h"

namespace kestrova::server {

std::string new_access_token() {
    std::array<std::byte, 16> bytes{};
    if (!platform::random_bytes(bytes)) {
        // The kernel source does not fail in practice; random_device is the next best source.
        std::random_device rd;
        for (auto& b : bytes) b = static_cast<std::byte>(rd() & 0xFF);
    }
    return json::hex_text(bytes);
}

bool check_work_token(const SharedValue<std::string>& work_token, std::string_view t) {
    if (t.empty()) return false;
    auto pass = work_token.inspect(
        [&](const std::string& token) { return platform::constant_time_equal(t, token); });
    return pass.value_or(false);
}

}  // namespace kestrova::server
