// The LAN server in a process of its own whose descriptor limit is 1024, for the test that holds
// more idle sockets than that. Usage: lan_server_child DB_FILE HEADER_TIMEOUT_MS
// Prints "port token" once it serves and runs until its standard input closes.
#include <sys/resource.h>

#include <chrono>
#include <iostream>
#include <string>

#include "server/server.h"

using namespace kestrova;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: lan_server_child DB_FILE HEADER_TIMEOUT_MS\n";
        return 2;
    }
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = 1024;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        std::cerr << "cannot set the descriptor limit\n";
        return 1;
    }
    auto shared = server::make_server_shared(argv[1], 0);
    std::string token = *shared.work_token->read();
    server::WebServerOptions options{.address = "127.0.0.1"};
    options.header_timeout = std::chrono::milliseconds(std::stoi(argv[2]));
    auto web = server::start_web_server(shared.status, shared.state, 0, options);
    shared.state.reset();
    std::uint16_t port = web.wait_bound();
    if (!port) {
        std::cerr << server::read_server_status(*shared.status) << "\n";
        return 1;
    }
    std::cout << port << " " << token << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    web.stop();
    return 0;
}
