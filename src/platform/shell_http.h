#pragma once
// The test host's shell: the same backend behind a loopback HTTP bridge instead of a window.
//   - binds 127.0.0.1 on a free port; once ready writes {"port":N,"token":"<64 hex>"} to the
//     bridge file (created new, mode 0600);
//   - POST /invoke {"cmd":NAME,"args":{...}} with X-Bridge-Token → {"ok":true,"result":...} or
//     {"ok":false,"error":TEXT}; calls numbered "X-Bridge-Call: PAGE:SEQ" by the page's bridge
//     run in that order per page, as the window's single channel runs them; GET /events (token)
//     streams server-sent events; GET /title (token) answers the title of window "main" as plain
//     text; the page files are served at / with the bridge object, which reads the token from the
//     address's #t= fragment;
//   - a wrong or missing token gets 401, a Host other than 127.0.0.1:PORT or a foreign Origin 403;
//     no CORS headers are ever sent.
#include <filesystem>
#include <string>

#include "platform/shell.h"

namespace kestrova::platform {

struct HttpShellConfig {
    std::filesystem::path bridge_file;
    std::string title = "Kestrova";
};

// Runs until request_exit; returns its code (101 when the bridge cannot start).
int run_http_shell(const HttpShellConfig& config, SetupHook setup, InvokeHandler invoke);

}  // namespace kestrova::platform
