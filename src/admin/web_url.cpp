/*
 * Parses http and https addresses along WHATWG URL rules. parse_web_url trims the text, reads the
 * scheme, skips slashes and cuts the authority. The authority is split at its last "@" into user
 * information and host, and at a colon outside brackets into host and port. parse_host
 * canonicalises bracketed IPv6, or else percent-decodes, maps through ICU's UTS #46 to ASCII,
 * refuses forbidden bytes and reads numeric endings as IPv4. The path is resolved for dot segments
 * and percent-encoded, the query is encoded, and the fragment is dropped. fetch_text rebuilds the
 * text from these parts, and host_within compares hosts on label boundaries.
 */
#include "admin/web_url.h"

#include <arpa/inet.h>
#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <vector>

namespace kestrova::online {
namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
bool alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool digit(char c) {
    return c >= '0' && c <= '9';
}
int hex_value(char c) {
    if (digit(c)) return c - '0';
    c = lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string percent_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A "%" is decoded only when two hex digits follow it: "%41" becomes "A", while "%zz" and
        // a trailing "%4" stay as they are.
        if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 &&
            hex_value(s[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

enum class EncodeSet { path, query, userinfo };

bool needs_encoding(unsigned char c, EncodeSet set) {
    // Control bytes and every byte of a non-ASCII character are always encoded; each set then adds
    // its own characters.
    if (c < 0x20 || c > 0x7E) return true;
    switch (c) {
        case ' ':
        case '"':
        case '#':
        case '<':
        case '>':
            return true;
        default:
            break;
    }
    switch (set) {
        case EncodeSet::query:
            return c == '\'';
        case EncodeSet::path:
            return c == '?' || c == '`' || c == '{' || c == '}';
        case EncodeSet::userinfo:
            return c == '?' || c == '`' || c == '{' || c == '}' || c == '/' || c == ':' ||
                   c == ';' || c == '=' || c == '@' || c == '[' || c == '\\' || c == ']' ||
                   c == '^' || c == '|';
    }
    return false;
}

std::string percent_encode(std::string_view s, EncodeSet set) {
    // Upper-case hex digits: byte 0xC3 is written "%C3".
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (needs_encoding(c, set)) {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

// One part of an IPv4 address: decimal, octal with a leading 0, hexadecimal after 0x.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    int radix = 10;
    // "0x" with nothing after it leaves an empty part and reads as 0. A single "0" is decimal.
    // "010" is octal 8, and "09" fails because 9 is not an octal digit.
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    std::uint64_t v = 0;
    for (char c : part) {
        const int d = hex_value(c);
        if (d < 0 || d >= radix) return std::nullopt;
        v = v * static_cast<unsigned>(radix) + static_cast<unsigned>(d);
        // Clamping at 2^32 stops the value from wrapping around; parse_ipv4's limits then refuse
        // it.
        if (v > 0xFFFFFFFFull) v = 0x100000000ull;  // too big either way; keep it bounded
    }
    return v;
}

// Always gives at least one part: "a.b." gives "a", "b" and "", and "" gives a single "".
std::vector<std::string_view> split_dots(std::string_view host) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = host.find('.', start);
        parts.push_back(host.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

bool ends_in_number(std::string_view host) {
    auto parts = split_dots(host);
    // One trailing empty label is ignored. The host counts as numeric when its last label is all
    // digits, even a huge one, or reads as an IPv4 number such as "0x1f"; "com" fails because 'c'
    // is no decimal digit.
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty()) {
        bool all_digits = true;
        for (char c : last) all_digits = all_digits && digit(c);
        if (all_digits) return true;
    }
    return ipv4_number(last).has_value();
}

// Nothing when the text is no valid IPv4 address of the standard's forms.
std::optional<std::string> parse_ipv4(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    // At most four parts. Every part but the last must fit in a byte, and the last must be below
    // 256^(5−n). With n = 4 the limit is 256, and with n = 1 it is 2^32.
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto p : parts) {
        auto n = ipv4_number(p);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::nullopt;
    const std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return std::nullopt;
    std::uint64_t v = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) v += numbers[i] << (8 * (3 - i));
    return std::to_string((v >> 24) & 255) + "." + std::to_string((v >> 16) & 255) + "." +
           std::to_string((v >> 8) & 255) + "." + std::to_string(v & 255);
}

// UTS #46 to ASCII with the options the standard names (no hyphen or length checks).
std::optional<std::string> domain_to_ascii(const std::string& domain) {
    UErrorCode status = U_ZERO_ERROR;
    // Opened once and reused on every call. If opening fails, it stays null and every call returns
    // nothing.
    static UIDNA* idna = uidna_openUTS46(
        UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status);
    if (!idna) return std::nullopt;
    // A result that does not fit this buffer is reported through status and refused.
    std::string out(domain.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    status = U_ZERO_ERROR;
    const int32_t n =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    if (U_FAILURE(status) || n < 0) return std::nullopt;
    // Only empty-label, length and hyphen errors are tolerated; any other IDNA error flag refuses
    // the name.
    constexpr std::uint32_t ignored =
        UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
        UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    if (info.errors & ~ignored) return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    return out;
}

bool forbidden_domain_byte(unsigned char c) {
    // Checked after decoding and IDNA, so a "%" left over from "%25", or a space, is refused here.
    if (c <= 0x20 || c == 0x7F) return true;
    switch (c) {
        case '#':
        case '%':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

std::optional<std::string> parse_host(std::string_view input) {
    if (input.empty()) return std::nullopt;
    // "[]" and an unclosed "[" are refused. The address is round-tripped through inet_pton and
    // inet_ntop into its canonical text, so "[0:0::1]" becomes "[::1]".
    if (input.front() == '[') {
        if (input.back() != ']' || input.size() < 3) return std::nullopt;
        std::string inner(input.substr(1, input.size() - 2));
        std::array<unsigned char, 16> bytes{};
        if (inet_pton(AF_INET6, inner.c_str(), bytes.data()) != 1) return std::nullopt;
        char text[INET6_ADDRSTRLEN] = "";
        if (!inet_ntop(AF_INET6, bytes.data(), text, sizeof text)) return std::nullopt;
        return "[" + std::string(text) + "]";
    }
    const std::string domain = percent_decode(input);
    auto ascii = domain_to_ascii(domain);
    if (!ascii || ascii->empty()) return std::nullopt;
    for (char c : *ascii)
        if (forbidden_domain_byte(static_cast<unsigned char>(c))) return std::nullopt;
    // A name whose last label is numeric must be a valid IPv4 address: "example.123" is refused.
    if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
    return ascii;
}

bool single_dot(std::string_view s) {
    return s == "." || s == "%2e" || s == "%2E";
}
// Case-insensitive, so ".%2E" and "%2E%2e" count as ".." too.
bool double_dot(std::string_view s) {
    if (s == "..") return true;
    std::string l;
    for (char c : s) l += lower(c);
    return l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// Example: "/a/./b/../c" keeps a, drops ".", pops b for "..", keeps c, and gives "/a/c". ".."
// never climbs above the root. A final "." or ".." leaves an empty segment, so "/a/.." gives "/"
// and "/a/." gives "/a/".
std::string normalise_path(std::string_view raw) {
    std::vector<std::string> segments;
    std::size_t start = 0;
    // `raw` starts after the authority; every "/" (or "\") opens a segment.
    if (raw.empty()) return "/";
    if (raw.front() == '/') start = 1;
    for (;;) {
        std::size_t end = raw.find('/', start);
        std::string_view seg =
            raw.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        const bool last = end == std::string_view::npos;
        if (double_dot(seg)) {
            if (!segments.empty()) segments.pop_back();
            if (last) segments.emplace_back();
        } else if (single_dot(seg)) {
            if (last) segments.emplace_back();
        } else {
            segments.push_back(percent_encode(seg, EncodeSet::path));
        }
        if (last) break;
        start = end + 1;
    }
    std::string out;
    for (const auto& s : segments) out += "/" + s;
    return out.empty() ? "/" : out;
}

}  // namespace

std::optional<WebUrl> parse_web_url(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    std::string input;
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r') input += c;

    WebUrl url;
    std::size_t i = 0;
    if (input.empty() || !alpha(input[0])) return std::nullopt;
    while (i < input.size() && (alpha(input[i]) || digit(input[i]) || input[i] == '+' ||
                                input[i] == '-' || input[i] == '.'))
        url.scheme += lower(input[i++]);
    if (i >= input.size() || input[i] != ':') return std::nullopt;
    // Any well-formed scheme other than these two, such as "ftp:", is refused.
    if (url.scheme != "http" && url.scheme != "https") return std::nullopt;
    ++i;
    // Special schemes skip any run of slashes, either way round, before the authority.
    while (i < input.size() && (input[i] == '/' || input[i] == '\\')) ++i;
    // The authority ends at the first "/", "\", "?" or "#".
    std::size_t end = input.find_first_of("/\\?#", i);
    if (end == std::string::npos) end = input.size();
    std::string_view authority(input.data() + i, end - i);
    std::string_view rest(input.data() + end, input.size() - end);

    // The last "@" splits it: "a@b@host" gives user "a%40b" and host "host". The first colon
    // separates the password, an empty password drops the ":", and an empty host after the "@" is
    // refused.
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        std::string_view creds = authority.substr(0, at);
        authority.remove_prefix(at + 1);
        std::size_t colon = creds.find(':');
        url.userinfo = percent_encode(creds.substr(0, colon), EncodeSet::userinfo);
        if (colon != std::string_view::npos) {
            std::string pass = percent_encode(creds.substr(colon + 1), EncodeSet::userinfo);
            if (!pass.empty()) url.userinfo += ":" + pass;
        }
        if (authority.empty()) return std::nullopt;
    }
    std::string_view host_part = authority;
    std::string_view port_part;
    bool has_port = false;
    {
        // A colon inside brackets belongs to an IPv6 address, not to the port.
        bool inside = false;
        for (std::size_t k = 0; k < authority.size(); ++k) {
            if (authority[k] == '[') inside = true;
            if (authority[k] == ']') inside = false;
            if (authority[k] == ':' && !inside) {
                host_part = authority.substr(0, k);
                port_part = authority.substr(k + 1);
                has_port = true;
                break;
            }
        }
    }
    auto host = parse_host(host_part);
    if (!host) return std::nullopt;
    url.host = *host;
    if (has_port && !port_part.empty()) {
        unsigned long p = 0;
        for (char c : port_part) {
            if (!digit(c)) return std::nullopt;
            p = p * 10 + static_cast<unsigned>(c - '0');
            if (p > 65535) return std::nullopt;
        }
        const unsigned default_port = url.scheme == "https" ? 443 : 80;
        if (p != default_port) url.port = static_cast<unsigned>(p);
    }

    std::string_view path_part = rest.substr(0, rest.find_first_of("?#"));
    std::string path(path_part);
    for (char& c : path)
        if (c == '\\') c = '/';
    url.path = normalise_path(path);
    rest.remove_prefix(path_part.size());
    if (!rest.empty() && rest.front() == '?') {
        // The query runs to the first "#"; the length is shortened by one because it starts after
        // "?". A bare "?" gives an empty query that is still present, and fetch_text writes it
        // back.
        std::string_view q =
            rest.substr(1, rest.find('#') == std::string_view::npos ? std::string_view::npos
                                                                    : rest.find('#') - 1);
        url.query = percent_encode(q, EncodeSet::query);
    }
    return url;
}

std::string fetch_text(const WebUrl& url) {
    std::string out = url.scheme + "://";
    if (!url.userinfo.empty()) out += url.userinfo + "@";
    out += url.host;
    if (url.port) out += ":" + std::to_string(*url.port);
    out += url.path;
    if (url.query) out += "?" + *url.query;
    return out;
}

bool host_within(std::string_view host, std::string_view base_host) {
    if (host == base_host) return true;
    // The match must end at a dot: "dl.example.org" is within "example.org", but "myexample.org"
    // is not, since the character before the suffix is 'y'.
    return host.size() > base_host.size() + 1 && host.ends_with(base_host) &&
           host[host.size() - base_host.size() - 1] == '.';
}

}  // namespace kestrova::online
