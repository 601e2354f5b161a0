#pragma once
// Comparing secrets (access tokens) without letting the time taken tell how much matched.
#include <string_view>

namespace kestrova::platform {

// True when two texts are equal byte for byte, in time that depends only on their lengths.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace kestrova::platform
