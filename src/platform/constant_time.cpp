#include "platform/constant_time.h"

#include <openssl/crypto.h>

namespace kestrova::platform {

bool constant_time_equal(std::string_view a, std::string_view b) {
    // The lengths of our tokens are no secret; only the bytes are compared in constant time.
    if (a.size() != b.size()) return false;
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace kestrova::platform
