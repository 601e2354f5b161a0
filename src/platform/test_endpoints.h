#pragma once
// Stand-in addresses for the outside services, for kestrova-e2e-host and unit tests only.
// The window program never enables them, so in the shipped program every request goes to the
// real service whatever the environment holds.
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::platform {

// Lets test_endpoint_base read the environment from now on. Called by kestrova-e2e-host at
// start and by unit tests; never by the window program.
void allow_test_endpoints();

// The base address named by the environment variable `env_name` (KESTROVA_WEB_BASE, …), or
// nullopt when test endpoints are not allowed or the variable is unset or empty. The value is
// taken only when it is an http or https address whose host is loopback (127.0.0.1, ::1,
// localhost or a name under .localhost); anything else is ignored with one line on stderr.
// The value comes back without a trailing "/".
std::optional<std::string> test_endpoint_base(const char* env_name);

// Whether `url` is an http or https address with a loopback host, as test_endpoint_base needs.
bool is_loopback_base(std::string_view url);

}  // namespace kestrova::platform
