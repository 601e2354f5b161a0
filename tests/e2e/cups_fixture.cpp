// The private CUPS scheduler of tests/peers/cups_sandbox.h for browser tests: adds the queues
// named on the command line (the first one the default), prints
// {"server":SOCKET,"root":CONF,"out":FOLDER} on one line and runs until its standard input
// closes. Each job's bytes land in FOLDER/<queue>.<job id>.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "peers/cups_sandbox.h"

int main(int argc, char** argv) {
    kestrova::test::CupsSandbox cups;
    if (!cups.ready()) {
        std::cerr << cups.error() << "\n";
        return 1;
    }
    for (int i = 1; i < argc; ++i) {
        if (!cups.add_queue(argv[i])) {
            std::cerr << "lpadmin failed for " << argv[i] << ": " << cups.log() << "\n";
            return 1;
        }
    }
    if (argc > 1) cups.set_default(argv[1]);
    const std::filesystem::path dir = std::filesystem::path(cups.socket_path()).parent_path();
    std::cout << R"({"server":")" << cups.socket_path() << R"(","root":")"
              << (dir / "conf").string() << R"(","out":")" << (dir / "out").string() << "\"}"
              << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
