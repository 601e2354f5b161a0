#pragma once
// The address under which phones and displays on the shop's network reach this PC.
#include <cstdint>
#include <optional>
#include <string>

namespace kestrova::platform {

// The IPv4 address of the interface the system would use to reach the internet, learnt from a
// connected UDP socket (which sends nothing); nullopt without a route.
std::optional<std::string> lan_ipv4();

// "http://{host}:{port}/" with "localhost" when no address is known.
std::string server_base_url(const std::optional<std::string>& host, std::uint16_t port);

}  // namespace kestrova::platform
