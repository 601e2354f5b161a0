// The answers of the online services: the first byte picks the update check, the banner, the
// VIES lookup or the mail relay, the rest is the body the service sent (for VIES, a first line
// is the typed VAT number and the rest the body).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "admin/online.h"
#include "documents/mail/transport.h"
#include "json/utf8.h"

using namespace kestrova;

namespace {

[[noreturn]] void finding(const char* what, std::string_view text) {
    std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(text.size()), text.data());
    std::abort();
}

void update(std::string_view body) {
    const online::Endpoints where{"https://kestrova.example", "https://ec.europa.eu"};
    auto info = online::read_update_answer(body, "9.9.9", "0.2.1", where);
    if (!info) return;
    if (!info->update || info->version.empty() || info->version == "9.9.9")
        finding("update offered that is none", body);
    (void)json::to_json(*info);
    // The offer's address goes through the installer rule when the user takes it.
    (void)online::check_installer_address(info->download_url, where);
}

void banner(std::string_view body) {
    auto text = online::read_banner_answer(body);
    if (!text) return;
    if (text->empty() || text->size() > 200000) finding("banner outside its size", body);
    if (!json::is_valid_utf8(*text)) finding("banner not UTF-8", *text);
}

void vies(std::string_view input) {
    const auto nl = input.find('\n');
    const std::string_view vat = input.substr(0, nl);
    const std::string_view body = nl == std::string_view::npos ? "" : input.substr(nl + 1);
    const online::ViesQuery q = online::vies_query(vat, std::string(vat.substr(0, 2)));
    if (q.country.size() != 2) finding("VIES country not two letters", vat);
    for (char c : q.number)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) finding("VIES number", vat);
    auto r = online::read_vies_answer(body, q);
    if (r) (void)json::to_json(*r);
}

void relay(std::string_view body) {
    for (long status : {200L, 400L, 502L}) {
        auto r = mail::relay_reply_outcome(status, body);
        if (!r && r.error().full_text().empty()) finding("relay refusal without a text", body);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
        case 0:
            update(text);
            break;
        case 1:
            banner(text);
            break;
        case 2:
            vies(text);
            break;
        default:
            relay(text);
            break;
    }
    return 0;
}
