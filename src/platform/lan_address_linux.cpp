/*
 * Learns the LAN IPv4 address by connecting a UDP socket toward a public address and reading back
 * the local address the kernel picked for that route. It also formats the base URL that devices
 * use to reach the server.
 */
#include "platform/lan_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrova::platform {

std::optional<std::string> lan_ipv4() {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> result;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = 0;
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(80);
    ::inet_pton(AF_INET, "8.8.8.8", &remote.sin_addr);
    // Connecting a UDP socket sends no packet; it only fixes the route and source address. Without
    // a route it fails and the result stays nullopt.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0) {
        sockaddr_in local{};
        socklen_t len = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0) {
            char text[INET_ADDRSTRLEN] = {};
            if (::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text))
                result = std::string(text);
        }
    }
    ::close(fd);
    return result;
}

std::string server_base_url(const std::optional<std::string>& host, std::uint16_t port) {
    return "http://" + (host ? *host : std::string("localhost")) + ":" + std::to_string(port) + "/";
}

}  // namespace kestrova::platform
