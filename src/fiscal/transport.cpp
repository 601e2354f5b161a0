/*
 * Sends signed requests to the fiscal service over HTTP and turns its answers into JSON or a
 * PostFailure. furs_post logs the request, posts it through the client's HTTP client, converts the
 * body to UTF-8 with body_text and classifies it with decode_furs_answer. Transport errors and 5xx
 * statuses are NotReached; an unreadable body or token is Rejected. Transport errors are joined by
 * error_chain_text and get a hint from connection_hint. sign_jws and token_body build what is
 * posted, and check_furs_error reads a service error out of an answer that did decode.
 */
#include "fiscal/transport.h"

#include <array>
#include <utility>

#include "fiscal/base64.h"
#include "fiscal/fiscal_log.h"
#include "fiscal/zoi.h"
#include "json/utf8.h"
#include "json/writer.h"

namespace kestrova::fiscal {

namespace {

// The first `n` characters (code points) of UTF-8 text.
std::string_view first_chars(std::string_view s, std::size_t n) {
    // Returns a view into `s`, valid only while `s` is. The cut falls before the (n+1)-th lead
    // byte, never inside a multibyte character.
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && count++ == n)
            return s.substr(0, i);
    return s;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The charset parameter of a Content-Type, lower-cased; "" when none is given.
std::string declared_charset(std::string_view content_type) {
    // The whole header is lower-cased first, so "Charset=" is found too. The value is cut at the
    // next ';' and stripped of spaces and quotes: 'text/plain; Charset="ISO-8859-1"' gives
    // "iso-8859-1".
    const std::string lower = ascii_lower(content_type);
    const auto at = lower.find("charset=");
    if (at == std::string::npos) return {};
    std::string_view v = std::string_view(lower).substr(at + 8);
    v = v.substr(0, v.find(';'));
    while (!v.empty() && (v.back() == ' ' || v.back() == '"')) v.remove_suffix(1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '"')) v.remove_prefix(1);
    return std::string(v);
}

struct HintGroup {
    // Nine slots fit the longest group. Shorter groups are padded with empty views, which
    // connection_hint skips.
    std::array<std::string_view, 9> needles;
    std::string_view hint;
};

// Tried in order: a trust failure often mentions the handshake too, and "SSL_connect" holds
// "connect". Besides the Windows texts, OpenSSL's and curl's own phrasings are listed so that
// the same hint appears on every platform.
constexpr std::array<HintGroup, 3> hint_groups{{
    {{"0x800b0109", "untrusted root", "unknown issuer", "certificate chain", "not trusted",
      "unable to get local issuer", "self-signed certificate", "certificate verify failed",
      "ssl certificate problem"},
     "\nHint: Windows does not trust the FURS server certificate – add si-trust-root.crt and "
     "sigov-ca2.xcert.crt as Extra CA certificate(s)."},
    {{"0x80090326", "handshake", "alert"},
     "\nHint: the TLS handshake was refused – check that the certificate matches the environment "
     "(Test / Production)."},
    {{"timed out", "dns", "connect", "resolve"},
     "\nHint: FURS server not reachable – check the internet connection / firewall (ports 9002 "
     "test, 9003 production)."},
}};

// Statuses not listed give an empty view, which http_status_text replaces.
std::string_view reason_phrase(long status) {
    switch (status) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 102:
            return "Processing";
        case 103:
            return "Early Hints";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 203:
            return "Non Authoritative Information";
        case 204:
            return "No Content";
        case 205:
            return "Reset Content";
        case 206:
            return "Partial Content";
        case 207:
            return "Multi-Status";
        case 208:
            return "Already Reported";
        case 226:
            return "IM Used";
        case 300:
            return "Multiple Choices";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 305:
            return "Use Proxy";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 407:
            return "Proxy Authentication Required";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 417:
            return "Expectation Failed";
        case 418:
            return "I'm a teapot";
        case 421:
            return "Misdirected Request";
        case 422:
            return "Unprocessable Entity";
        case 423:
            return "Locked";
        case 424:
            return "Failed Dependency";
        case 426:
            return "Upgrade Required";
        case 428:
            return "Precondition Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 451:
            return "Unavailable For Legal Reasons";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        case 506:
            return "Variant Also Negotiates";
        case 507:
            return "Insufficient Storage";
        case 508:
            return "Loop Detected";
        case 510:
            return "Not Extended";
        case 511:
            return "Network Authentication Required";
        default:
            return {};
    }
}

// NotReached covers transport failures and 5xx statuses; Rejected covers answers that arrive but
// do not read.
std::unexpected<PostFailure> not_reached(std::string text) {
    return std::unexpected(PostFailure{PostFailure::Kind::NotReached, std::move(text)});
}
std::unexpected<PostFailure> rejected(std::string text) {
    return std::unexpected(PostFailure{PostFailure::Kind::Rejected, std::move(text)});
}

}  // namespace

// The body as UTF-8 text: Latin-1 answers are converted, everything else is read as UTF-8 with
// malformed bytes replaced.
std::string body_text(std::string_view body, std::string_view content_type) {
    const std::string cs = declared_charset(content_type);
    if (cs == "iso-8859-1" || cs == "latin1" || cs == "latin-1") {
        std::string out;
        for (unsigned char c : body) {
            // Latin-1 bytes equal their code points, so each byte from 0x80 up becomes a two-byte
            // sequence: 0xE8 gives C3 A8.
            if (c < 0x80) {
                out += static_cast<char>(c);
            } else {
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return out;
    }
    return json::valid_utf8(body);
}

Result<std::string> sign_jws(const FiscalClient& client, std::string_view payload) {
    // The header part is already base64url text in the client. The signature covers
    // "header.payload" and is appended as the third part.
    std::string input = client.jws_header_b64;
    input += '.';
    input += base64url_encode(payload);
    auto sig = rs256_sign(client.private_key.get(), input);
    if (!sig) return fail(sig.error());
    input += '.';
    input += base64url_encode(*sig);
    return input;
}

std::string token_body(std::string_view token) {
    std::string out = "{\"token\":";
    // The token is written through the JSON string writer, so it appears as a JSON string value.
    json::write_string(out, token);
    out += '}';
    return out;
}

std::string http_status_text(long status) {
    const std::string_view phrase = reason_phrase(status);
    return std::to_string(status) + " " +
           std::string(phrase.empty() ? std::string_view("<unknown status code>") : phrase);
}

std::string error_chain_text(std::span<const std::string> chain) {
    std::string text;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        if (i == 0) {
            text = chain[0];
        } else if (text.find(chain[i]) == std::string::npos) {
            text += " \u2192 ";
            text += chain[i];
        }
    }
    return text;
}

std::string_view connection_hint(std::string_view chain_text) {
    // The needles are all lower case, so the text is lower-cased once. The first group with any
    // matching needle gives the hint; otherwise an empty view is returned.
    const std::string lower = ascii_lower(chain_text);
    for (const HintGroup& g : hint_groups)
        for (std::string_view needle : g.needles)
            if (!needle.empty() && lower.find(needle) != std::string::npos) return g.hint;
    return {};
}

std::expected<nlohmann::json, PostFailure> decode_furs_answer(long status, std::string_view body) {
    const std::string head = http_status_text(status);
    // A 5xx status counts as not reached, whatever the body holds.
    if (status >= 500 && status <= 599)
        return not_reached("HTTP " + head + ": " + std::string(body));
    nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
    if (answer.is_discarded())
        return rejected("HTTP " + head + ": " + std::string(first_chars(body, 300)));
    // Any other status with a JSON body, 4xx included, is returned as an answer. A value that is
    // not an object, or has no string token, is returned as it is for check_furs_error to read.
    if (!answer.is_object()) return answer;
    const auto t = answer.find("token");
    if (t == answer.end() || !t->is_string()) return answer;
    const std::string& token = t->get_ref<const std::string&>();
    const auto dot = token.find('.');
    if (dot == std::string::npos) return rejected("invalid JWS from FURS");
    // Only the middle, payload part of the token is decoded, after trailing '=' padding is
    // stripped.
    std::string_view part = std::string_view(token).substr(dot + 1);
    part = part.substr(0, part.find('.'));
    while (part.ends_with('=')) part.remove_suffix(1);
    const auto bytes = base64url_decode(part);
    if (!bytes) return rejected(std::string(jws_payload_error_text));
    try {
        // The throwing parse is used here so that the parser's message becomes the rejection text.
        return nlohmann::json::parse(*bytes);
    } catch (const nlohmann::json::exception& e) {
        return rejected(e.what());
    }
}

std::expected<nlohmann::json, PostFailure> furs_post(const FiscalClient& client,
                                                     std::string_view path, std::string_view body) {
    const std::string url = client.base_url + std::string(path);
    fiscal_log("POST " + url + "  (" + std::to_string(body.size()) + " bytes)");
    auto answer = client.http_client.post(url, body, "application/json; charset=UTF-8");
    if (!answer) {
        // For example, a transport error "timed out" gives "error sending request for url (…) →
        // timed out", followed by the unreachable hint.
        const std::string chain_parts[] = {"error sending request for url (" + url + ")",
                                           answer.error()};
        const std::string chain = error_chain_text(chain_parts);
        fiscal_log("request failed: " + chain);
        fiscal_log("  details: {url: \"" + url + "\", transport: \"" + answer.error() + "\"}");
        // The hint starts with a newline, so it lands on its own line below the chain; when no
        // needle matches, the chain is returned alone.
        return not_reached(chain + std::string(connection_hint(chain)));
    }
    const std::string text = body_text(answer->body, answer->content_type);
    // Only the first 500 characters of the decoded body are logged; the full text is what gets
    // decoded.
    fiscal_log("HTTP " + http_status_text(answer->status) + ": " +
               std::string(first_chars(text, 500)));
    return decode_furs_answer(answer->status, text);
}

Result<void> check_furs_error(const nlohmann::json& answer, std::string_view response_name) {
    // Anything short of an object named `response_name` holding an Error member counts as success.
    if (!answer.is_object()) return ok();
    const auto r = answer.find(std::string(response_name));
    if (r == answer.end() || !r->is_object()) return ok();
    const auto e = r->find("Error");
    if (e == r->end()) return ok();
    // A missing or non-string ErrorCode or ErrorMessage reads as empty, so an Error holding
    // neither gives "FURS : ".
    auto member = [&](const char* name) -> std::string {
        if (!e->is_object()) return {};
        const auto m = e->find(name);
        return m != e->end() && m->is_string() ? m->get<std::string>() : std::string();
    };
    return fail("FURS " + member("ErrorCode") + ": " + member("ErrorMessage"));
}

}  // namespace kestrova::fiscal
