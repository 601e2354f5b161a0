/*
 * Builds the mail configuration from the settings, and the pieces of the web-relay exchange: the
 * request body, the reading of the reply and the relay address. mail_config chooses SMTP when the
 * mail mode is "smtp" and the relay otherwise. relay_request_body turns a RelayConfig and an
 * OutgoingMail into JSON. relay_reply_outcome turns the HTTP status and body into success or a
 * MailError, which full_text joins with its causes.
 */
#include "documents/mail/transport.h"

#include <nlohmann/json.hpp>

#include "documents/mail/address.h"
#include "documents/mail/mime.h"
#include "i18n/i18n.h"
#include "i18n/white_space.h"
#include "json/utf8.h"
#include "platform/test_endpoints.h"

#ifndef KESTROVA_WEB_HOST
#error "KESTROVA_WEB_HOST (host name of the maker's web service) must be set by the build"
#endif

namespace kestrova::mail {

// Each cause follows ": ", so message "invalid sender address" with cause "no @" reads "invalid
// sender address: no @"; with no causes the message stands alone.
std::string MailError::full_text() const {
    std::string out = message;
    for (const std::string& c : causes) out += ": " + c;
    return out;
}

MailError invalid_sender_error(std::string_view reason) {
    return MailError{"invalid sender address", {std::string(reason)}};
}

Result<MailConfig> mail_config(const Settings& settings) {
    // Only the exact, case-sensitive value "smtp" selects SMTP; any other mode, the empty one
    // included, falls through to the relay.
    if (settings.mail_mode == "smtp") {
        SmtpSettings smtp = normalize_smtp_scheme(settings.smtp);
        // Host and sender are checked after trimming but kept untrimmed in the config; a blank
        // value in either one yields the translated not-configured error instead of a config.
        if (trim_white_space(smtp.host).empty() || trim_white_space(smtp.from_address).empty())
            return fail(std::string(tr("E-mail is not configured (Settings \u2192 E-mail)")));
        return MailConfig(SmtpConfig{std::move(smtp)});
    }
    // The relay path has no checks: shop name and reply-to are trimmed and may be empty, and the
    // language is "sl" only when the interface language index is 1, "en" for every other value.
    return MailConfig(RelayConfig{std::string(trim_white_space(settings.shop_name)),
                                  std::string(trim_white_space(settings.mail_reply_to)),
                                  ui_language.load() == 1 ? "sl" : "en"});
}

std::string relay_request_body(const RelayConfig& config, const OutgoingMail& mail) {
    // nlohmann's object keeps its members in byte order of their names, as the relay expects.
    nlohmann::json body = nlohmann::json::object();
    // Without an attachment both attachment members are still sent, as empty strings, so the body
    // always carries the same eight members.
    body["attachment_b64"] = mail.attachment ? base64(mail.attachment->bytes) : std::string();
    body["attachment_name"] = mail.attachment ? mail.attachment->name : std::string();
    body["body"] = mail.body;
    body["from_name"] = config.from_name;
    body["lang"] = config.lang;
    body["reply_to"] = std::string(trim_white_space(config.reply_to));
    body["subject"] = mail.subject;
    body["to"] = std::string(trim_white_space(mail.to));
    // Compact output (indent -1) with the replace handler: invalid UTF-8 in any string becomes
    // U+FFFD instead of making dump throw.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Unlisted codes, 0 and negatives among them, fall to the default text, so the fallback error
// always has a phrase.
std::string_view http_reason_phrase(long status) {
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
            return "Non-Authoritative Information";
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
            return "Content Too Large";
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
            return "Unprocessable Content";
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
            return "<unknown status code>";
    }
}

namespace {

// The first `n` characters (code points) of valid UTF-8 text.
std::string first_characters(const std::string& text, std::size_t n) {
    // Each step takes one lead byte, then skips continuation bytes (10xxxxxx), so i lands on a
    // character boundary; for "é!" (bytes C3 A9 21) with n = 1, i stops at 2.
    std::size_t i = 0;
    for (std::size_t count = 0; i < text.size() && count < n; ++count) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) ++i;
    }
    return text.substr(0, i);
}

}  // namespace

MailResult<void> relay_reply_outcome(long status, std::string_view body) {
    // The body passes through json::valid_utf8 once, and that one text is used both for parsing
    // and for the excerpt in the error.
    const std::string text = json::valid_utf8(body);
    // Parsing without exceptions gives a discarded value on bad JSON, which is reset to null so
    // the object checks below simply fail.
    nlohmann::json reply = nlohmann::json::parse(text, nullptr, false);
    if (reply.is_discarded()) reply = nullptr;
    // Success needs both a 2xx status and a JSON object whose "ok" is the boolean true; "ok": 1,
    // or a 200 with a plain-text body, is a failure.
    if (status >= 200 && status <= 299 && reply.is_object()) {
        auto ok = reply.find("ok");
        if (ok != reply.end() && ok->is_boolean() && ok->get<bool>()) return {};
    }
    if (reply.is_object()) {
        // A blank reason would leave the shop with "E-mail failed: " and nothing more; the
        // status and the reply say at least what came back.
        auto err = reply.find("error");
        if (err != reply.end() && err->is_string() &&
            err->get_ref<const std::string&>().find_first_not_of(" \t\r\n") != std::string::npos)
            return std::unexpected(MailError{err->get<std::string>(), {}});
    }
    // Fallback text: status 502 with an HTML body gives "502 Bad Gateway <html>…" cut to 200
    // characters; an empty body leaves a trailing space.
    return std::unexpected(MailError{std::to_string(status) + " " +
                                         std::string(http_reason_phrase(status)) + " " +
                                         first_characters(text, 200),
                                     {}});
}

std::string relay_url() {
    std::string base;
    // When test_endpoint_base returns a value, it replaces the built-in host entirely, scheme
    // included.
    if (auto test = platform::test_endpoint_base("KESTROVA_WEB_BASE")) {
        base = *test;
    } else if (std::string_view(KESTROVA_WEB_HOST).empty()) {
        return {};
    } else {
        // Literal concatenation at compile time, so the macro has to expand to a string literal.
        base = "https://" KESTROVA_WEB_HOST;
    }
    return base + "/send_mail.php";
}

}  // namespace kestrova::mail
