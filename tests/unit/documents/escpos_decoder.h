#pragma once
// Runs the independent ESC/POS decoder of tests/peers on receipt bytes.
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace kestrova::test {

struct Decoded {
    int status = -1;     // the decoder's exit status: 0 when every byte was understood
    std::string output;  // its listing, or its complaint
};

// The listing of `bytes` ("T:<line>" and "@COMMAND" items); with a width, lines wider than it fail.
inline Decoded decode_escpos(const std::vector<std::uint8_t>& bytes, int width = 0) {
    TempDir dir;
    auto file = dir / "receipt.bin";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    std::string cmd = "/usr/bin/python3 " KESTROVA_SOURCE_DIR "/tests/peers/escpos_decode.py ";
    if (width > 0) cmd += "--width " + std::to_string(width) + " ";
    cmd += "'" + file.string() + "' 2>&1";
    Decoded d;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return d;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) d.output.append(buf, n);
    int st = pclose(p);
    d.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return d;
}

}  // namespace kestrova::test
