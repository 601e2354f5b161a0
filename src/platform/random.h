#pragma once
// The system's random source (getrandom on Linux, BCryptGenRandom on Windows).
#include <cstddef>
#include <span>

#include "json/result.h"

namespace kestrova::platform {

// Fills `out` with bytes from the system's cryptographic random source.
Result<void> random_bytes(std::span<std::byte> out);

}  // namespace kestrova::platform
