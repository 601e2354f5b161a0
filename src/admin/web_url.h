#pragma once
// Web addresses judged the way a browser's URL parser (the WHATWG URL Standard) judges them, for
// the schemes the online services use (http and https). The host that is checked is the host
// that is fetched: `fetch_text` is written from the parsed parts, so the HTTP client cannot read
// a different host out of the same text (a "\" before "@", say).
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::online {

struct WebUrl {
    std::string scheme;                // lower case, without ":" ("https")
    std::string userinfo;              // percent-encoded "user[:password]", "" when none
    std::string host;                  // lower-case ASCII (IDNA), a dotted IPv4 address or "[v6]"
    std::optional<unsigned> port;      // none for the scheme's default port
    std::string path;                  // starts with "/"
    std::optional<std::string> query;  // without "?"
};

// Parses an absolute http or https address. Leading and trailing C0 controls and spaces are
// dropped and tabs and line breaks removed first, as the standard does. Nothing for a text the
// standard refuses, and for any other scheme.
std::optional<WebUrl> parse_web_url(std::string_view text);

// The address to send: scheme, user information, host, port, path and query (no fragment).
std::string fetch_text(const WebUrl& url);

// Whether `host` is `base_host` itself or a name under it ("dl." + base_host).
bool host_within(std::string_view host, std::string_view base_host);

}  // namespace kestrova::online
