// The installer address rule and the web address reader under it: an address is taken only
// over https from the maker's host or a name under it, and the text that is fetched reads back
// as the same address.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "admin/online.h"
#include "admin/web_url.h"

using namespace kestrova;

namespace {

[[noreturn]] void finding(const char* what, std::string_view a, std::string_view b = {}) {
    std::fprintf(stderr, "%s: \"%.*s\" \"%.*s\"\n", what, static_cast<int>(a.size()), a.data(),
                 static_cast<int>(b.size()), b.data());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto url = online::parse_web_url(text)) {
        const std::string fetched = online::fetch_text(*url);
        auto again = online::parse_web_url(fetched);
        if (!again) finding("fetched address does not read back", text, fetched);
        if (online::fetch_text(*again) != fetched)
            finding("fetched address changes when read again", fetched, online::fetch_text(*again));
        if (again->host != url->host)
            finding("host changes when read again", url->host, again->host);
    }

    const online::Endpoints where{"https://kestrova.example", "https://ec.europa.eu"};
    if (auto ok = online::check_installer_address(text, where)) {
        if (ok->scheme != "https") finding("installer over another scheme", text);
        if (!online::host_within(ok->host, "kestrova.example"))
            finding("installer from another host", text, ok->host);
    }
    return 0;
}
