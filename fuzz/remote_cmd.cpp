// Remote commands and the work routes' request parts: a command body read as the LAN server
// reads it (what it accepts is sent on and reads back the same), the query string and the
// content type.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "json/utf8.h"
#include "server/remote_cmd.h"
#include "server/work_query.h"

using namespace kestrova;
using namespace kestrova::server;

namespace {

[[noreturn]] void finding(const char* what, std::string_view text) {
    std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(text.size()), text.data());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    auto parsed = deserialize_remote_cmd(text);
    if (auto* cmd = std::get_if<RemoteCmd>(&parsed)) {
        const std::string body = remote_cmd_json(*cmd);
        auto again = deserialize_remote_cmd(body);
        auto* back = std::get_if<RemoteCmd>(&again);
        if (!back) finding("written command does not read back", body);
        if (!(*back == *cmd)) finding("command changes on the way back", body);
        (void)remote_cmd_tag(*cmd);
    } else if (std::get<RemoteCmdError>(parsed).text.empty()) {
        finding("refusal without a text", text);
    }

    if (auto q = extract_work_query(text)) {
        if (!json::is_valid_utf8(q->t) || !json::is_valid_utf8(q->q))
            finding("query value not UTF-8", text);
    }
    if (!json::is_valid_utf8(form_decode(text))) finding("decoded text not UTF-8", text);
    (void)is_json_content_type(text);
    return 0;
}
