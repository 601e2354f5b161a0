// Answers of the fiscal service, read as the invoice send, the premise registration and the echo
// read them. The first byte picks the HTTP status, a first line is the Content-Type and the
// rest the body.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fiscal/requests.h"
#include "fiscal/transport.h"
#include "json/utf8.h"
#include "pos/fiscal_send.h"

using namespace kestrova;

namespace {

constexpr std::array<long, 8> statuses{200, 201, 400, 401, 404, 415, 500, 503};

[[noreturn]] void finding(const char* what, std::string_view text) {
    std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(text.size()), text.data());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const long status = statuses[data[0] % statuses.size()];
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto nl = rest.find('\n');
    const std::string_view content_type = rest.substr(0, nl);
    const std::string_view body = nl == std::string_view::npos ? "" : rest.substr(nl + 1);

    const std::string text = fiscal::body_text(body, content_type);
    if (!json::is_valid_utf8(text)) finding("answer text not UTF-8", text);
    auto answer = fiscal::decode_furs_answer(status, text);
    if (!answer) {
        if (answer.error().text.empty()) finding("failure without a text", text);
        return 0;
    }
    const FiscalOutcome outcome = outcome_of_answer(*answer);
    if (outcome.kind == FiscalOutcome::Kind::NotReached)
        finding("answer read as not reached", text);
    if (!json::is_valid_utf8(outcome.text)) finding("outcome text not UTF-8", outcome.text);
    (void)fiscal::check_furs_error(*answer, "BusinessPremiseResponse");
    (void)fiscal::request_text(*answer);
    return 0;
}
