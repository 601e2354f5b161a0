/*
 * Builds the addresses of the maker's update and banner services and fetches their small answers,
 * allowing only https redirects. Each answer becomes an optional result, so a failed or unexpected
 * reply simply yields nothing. endpoints() picks each base from a test override or the built-in
 * default. read_update_answer and read_banner_answer keep the answer checks apart from the network
 * calls.
 */
#include "admin/online.h"

#include "i18n/i18n.h"
#include "i18n/white_space.h"
#include "platform/test_endpoints.h"

#ifndef KESTROVA_WEB_HOST
#error "KESTROVA_WEB_HOST (host name of the maker's web service) must be set by the build"
#endif

namespace kestrova::online {
namespace {

// Default VIES base when no test base is given for it.
constexpr std::string_view vies_default_base = "https://ec.europa.eu";
// Limit in bytes on the converted, trimmed text. Each replacement there takes three bytes, so the
// text can be longer than the raw body.
constexpr std::size_t banner_limit = 200000;

// The services' own answers may move to another address, but only over https (or the test
// base's own scheme), and never more than ten times.
std::function<Result<void>(const WebUrl&)> secure_hops(const std::string& base) {
    const auto parsed = parse_web_url(base);
    // An unparsable base leaves https as the only allowed scheme.
    const std::string base_scheme = parsed ? parsed->scheme : "https";
    return [base_scheme](const WebUrl& next) -> Result<void> {
        if (next.scheme == "https" || next.scheme == base_scheme) return ok();
        return fail("redirect to " + fetch_text(next) + " refused: not https");
    };
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

Endpoints endpoints() {
    Endpoints e;
    e.maker_base = platform::test_endpoint_base("KESTROVA_WEB_BASE")
                       .value_or(std::string("https://" KESTROVA_WEB_HOST));
    e.vies_base =
        platform::test_endpoint_base("KESTROVA_VIES_BASE").value_or(std::string(vies_default_base));
    return e;
}

std::string language_value() {
    // Any value of ui_language other than 1 gives English.
    return ui_language.load() == 1 ? "sl" : "en";
}

// ---- Update check

std::string update_address(const Endpoints& where, std::string_view language) {
    return where.maker_base + "/version.php?v=" + std::string(app_version()) +
           "&lang=" + std::string(language);
}

std::optional<UpdateInfo> fetch_update_info_blocking(const std::string& address,
                                                     const std::string& skipped,
                                                     std::string_view version,
                                                     const Endpoints& where,
                                                     const HttpTimeouts& timeouts) {
    auto url = parse_web_url(address);
    if (!url) return std::nullopt;
    auto answer = http_get_small(*url, "application/json", timeouts, secure_hops(where.maker_base));
    // Network, redirect and status failures all yield nothing, with no message.
    if (!answer || answer->status < 200 || answer->status > 299) return std::nullopt;
    return read_update_answer(answer->body, skipped, version, where);
}

std::optional<UpdateInfo> read_update_answer(std::string_view body, const std::string& skipped,
                                             std::string_view version, const Endpoints& where) {
    auto info = json::from_json_text<UpdateInfo>(body);
    if (!info) return std::nullopt;
    // A version equal to the one the user skipped is not offered again.
    if (!info->update || info->version.empty() || info->version == skipped) return std::nullopt;
    // Only this probe is trimmed and lowercased; download_url itself is kept as it came. Anything
    // without an http or https scheme, such as "/setup.exe", falls back to the maker's base
    // followed by "/".
    const std::string probe = ascii_lower(trim_white_space(info->download_url));
    if (!probe.starts_with("https://") && !probe.starts_with("http://"))
        info->download_url = where.maker_base + "/";
    // The running version, not one from the answer, fills current.
    info->current = std::string(version);
    return std::move(*info);
}

// ---- Banner

std::string banner_address(const Endpoints& where, std::string_view language) {
    return where.maker_base + "/banners/index.php?lang=" + std::string(language) +
           "&v=" + std::string(app_version());
}

std::string lossy_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        if (b0 < 0x80) {
            out += s[i++];
            continue;
        }
        // Expected length and the allowed range of the second byte (Unicode table 3-7).
        std::size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        // C0 and C1 would only give overlong two-byte forms, and F5 and above lie past the last
        // code point. Those bytes, like lone continuation bytes, keep len 0.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3;
            // E0 needs A0 or more to exclude overlong forms and ED stops at 9F to exclude
            // surrogates; F0 and F4 below bound the four-byte forms the same way.
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        }
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        std::size_t k = 1;
        // Stops at the first out-of-range byte or at the end of input; k is then the number of
        // bytes consumed.
        for (; k < len && i + k < s.size(); ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
            if (b < l || b > h) break;
        }
        if (k == len) {
            out.append(s.substr(i, len));
        } else {
            out += "\xEF\xBF\xBD";  // one replacement for the maximal ill-formed prefix
        }
        // E0 80 gives two replacements, since 80 is below E0's lower bound A0 and is then read on
        // its own. A truncated E2 82 at the end gives one replacement and consumes both bytes.
        i += k;
    }
    return out;
}

std::optional<std::string> fetch_banner_blocking(const Endpoints& where,
                                                 const HttpTimeouts& timeouts) {
    // The language is read now, when the request is made.
    auto url = parse_web_url(banner_address(where, language_value()));
    if (!url) return std::nullopt;
    auto answer = http_get_small(*url, "text/html", timeouts, secure_hops(where.maker_base));
    if (!answer || answer->status < 200 || answer->status > 299) return std::nullopt;
    return read_banner_answer(answer->body);
}

std::optional<std::string> read_banner_answer(std::string_view body) {
    const std::string text = lossy_utf8(body);
    const std::string_view banner = trim_white_space(text);
    // A blank answer counts as no banner.
    if (banner.empty() || banner.size() > banner_limit) return std::nullopt;
    return std::string(banner);
}

}  // namespace kestrova::online
