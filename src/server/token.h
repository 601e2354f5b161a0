#pragma once
// The work-screen access token: made from the system's random source, never stored anywhere,
// replaced only by a new work link.
#include <string>
#include <string_view>

#include "server/shared_value.h"

namespace kestrova::server {

// 16 bytes from the system's random source as 32 lower-case hex digits.
std::string new_access_token();

// Pass when `t` equals the current token byte for byte (compared in constant time); reject an
// empty `t`, another length, or a poisoned token lock.
bool check_work_token(const SharedValue<std::string>& work_token, std::string_view t);

}  // namespace kestrova::server
