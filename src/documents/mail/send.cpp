// The two ways out through libcurl: SMTP (with our own MIME message) and the relay's POST.
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>

#include "documents/mail/address.h"
#include "documents/mail/mime.h"
#include "documents/mail/transport.h"
#include "i18n/white_space.h"
#include "json/hex.h"
#include "json/utf8.h"
#include "platform/random.h"

namespace kestrova::mail {
namespace {

// SMTP uses these limits for connecting, for each server reply and for a transfer stalled below 1
// byte/s over 30 s; the relay has a single total limit.
constexpr long smtp_timeout_s = 30;
constexpr long relay_timeout_s = 45;
constexpr std::size_t reply_cap = 1u << 20;  // a relay answer larger than this is not read

// curl_global_init must run once before any handle is made; call_once keeps this true when several
// mail threads start together.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// Adds the roots of KESTROVA_EXTRA_CA_FILE to those libcurl already trusts; verification itself
// stays on.
CURLcode add_extra_roots(CURL*, void* ssl_ctx, void*) {
    // Read at every TLS handshake. When the variable is unset or empty, libcurl's roots are used
    // as they are.
    const char* file = std::getenv("KESTROVA_EXTRA_CA_FILE");
    if (!file || !*file) return CURLE_OK;
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    // A file that cannot be loaded fails the connection with CURLE_SSL_CACERT_BADFILE instead of
    // going on with only the default roots.
    return store && X509_STORE_load_file(store, file) == 1 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

// errbuf receives libcurl's detailed message and must outlive the transfer. NOSIGNAL is set
// because transfers run on worker threads, where libcurl must not use signals for its timeouts.
void common_options(CURL* h, char* errbuf) {
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &add_extra_roots);
}

// libcurl's description of a failure, with its detail as cause when it says more.
MailError client_error(CURLcode code, const char* errbuf) {
    // The errbuf detail, stripped of its line ends, becomes a cause only when it is non-empty and
    // differs from curl's generic text.
    MailError e{curl_easy_strerror(code), {}};
    std::string detail = errbuf;
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
    if (!detail.empty() && detail != e.message) e.causes.push_back(std::move(detail));
    return e;
}

// Capped at 32 bytes, so at most 64 hex digits; 16 bytes give 32.
std::string random_hex(std::size_t bytes) {
    std::array<std::byte, 32> buf{};
    if (bytes > buf.size()) bytes = buf.size();
    std::span<std::byte> s(buf.data(), bytes);
    if (!platform::random_bytes(s)) {
        // Uniqueness only; a clock-based value is acceptable when the source fails.
        auto t =
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        // Spreads the clock value's 8 bytes over the buffer, repeating after every 8 bytes.
        for (std::size_t i = 0; i < bytes; ++i) s[i] = static_cast<std::byte>(t >> (8 * (i % 8)));
    }
    return json::hex_text(std::span<const std::byte>(s));
}

// --- SMTP

struct Upload {
    // The built message; read_message hands it out from pos onward.
    std::string_view data;
    std::size_t pos = 0;
    // Set when a user name is configured.
    bool need_auth = false;
    bool auth_offered = false;  // AUTH in the server's last EHLO reply
    // Set when read_message aborted because the server offered no AUTH; checked before rc.
    bool refused_no_auth = false;
    std::string last_refusal;  // the server's last 4xx or 5xx reply line
};

// Watches the protocol: the AUTH capability of the last EHLO reply (STARTTLS asks again), and
// the server's last refusal, which names its reply code in the error.
int watch_protocol(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
    // Debug data may hold several lines, so each is split at LF and stripped of CR. An outgoing
    // EHLO clears auth_offered, so only the latest reply counts, such as the one after STARTTLS. A
    // "250-AUTH PLAIN" or "250 AUTH=LOGIN" line sets it, since characters 4–7 follow the "250-" or
    // "250 " prefix. Any incoming 4xx or 5xx line replaces last_refusal.
    auto* up = static_cast<Upload*>(user);
    std::string_view text(data, size);
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        if (type == CURLINFO_HEADER_OUT && (line.starts_with("EHLO") || line.starts_with("ehlo"))) {
            up->auth_offered = false;
        } else if (type == CURLINFO_HEADER_IN && line.size() >= 8 && line.starts_with("250")) {
            std::string kw(line.substr(4, 4));
            for (char& c : kw) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // The keyword must end there or be followed by a space or '=', so a longer keyword
            // starting with AUTH does not count.
            if (kw == "AUTH" && (line.size() == 8 || line[8] == ' ' || line[8] == '='))
                up->auth_offered = true;
        } else if (type == CURLINFO_HEADER_IN && !line.empty() &&
                   (line[0] == '4' || line[0] == '5')) {
            up->last_refusal = json::valid_utf8(line);
        }
    }
    return 0;
}

// libcurl calls this for the DATA payload, after EHLO and any login, so the first call (pos 0) is
// where the missing AUTH is noticed.
std::size_t read_message(char* buf, std::size_t size, std::size_t n, void* user) {
    auto* up = static_cast<Upload*>(user);
    if (up->pos == 0 && up->need_auth && !up->auth_offered) {
        // libcurl goes on without logging in when the server offers no AUTH at all; a shop that
        // set a user name expects the login, so the message is not sent.
        up->refused_no_auth = true;
        return CURL_READFUNC_ABORT;
    }
    // Copies at most size*n bytes; returning 0 once pos reaches the end tells libcurl the message
    // is complete.
    std::size_t len = std::min(size * n, up->data.size() - up->pos);
    std::memcpy(buf, up->data.data() + up->pos, len);
    up->pos += len;
    return len;
}

// The settings and addresses are checked and the whole message is built before any curl handle
// exists, so nothing connects for a mail that cannot be formed.
MailResult<void> send_smtp(const SmtpSettings& s, const OutgoingMail& mail) {
    const std::string host(trim_white_space(s.host));
    const std::string from(trim_white_space(s.from_address));
    if (host.empty() || from.empty())
        return std::unexpected(MailError{"SMTP is not configured", {}});
    if (auto r = check_address(from); !r) return std::unexpected(invalid_sender_error(r.error()));
    const std::string to(trim_white_space(mail.to));
    auto box = parse_mailbox(to);
    // parse_mailbox accepts "Name <addr>" or the bare address; its reason becomes the cause.
    if (!box) return std::unexpected(MailError{"invalid address '" + mail.to + "'", {box.error()}});

    // The IDNA ASCII form serves both the envelope and the From and To headers, so the two always
    // carry the same address.
    const std::string envelope_from = ascii_domain_address(from);
    const std::string envelope_to = ascii_domain_address(box->address);
    MimeMessage m;
    m.from_name = std::string(trim_white_space(s.from_name));
    m.from_address = envelope_from;
    m.to_name = box->name;
    m.to_address = envelope_to;
    m.subject = mail.subject;
    m.body = mail.body;
    if (mail.attachment)
        m.attachment = MimeAttachment{mail.attachment->name, mail.attachment->bytes};
    m.date = rfc5322_date();
    std::string id_domain = envelope_from.substr(envelope_from.rfind('@') + 1);
    if (id_domain.empty() || id_domain.front() == '[') id_domain = "kestrova.localhost";
    m.message_id = random_hex(16) + "@" + id_domain;
    // Quoted-printable never has '=' followed by '_', and '_' is not in base64's alphabet, so "=_"
    // plus 32 hex digits cannot occur inside the encoded parts.
    m.boundary = "=_" + random_hex(16);
    const std::string message = build_mime_message(m);

    global_init();
    Easy h(curl_easy_init(), &curl_easy_cleanup);
    if (!h) return std::unexpected(MailError{"SMTP client", {"cannot be created"}});
    char errbuf[CURL_ERROR_SIZE] = {};
    common_options(h.get(), errbuf);

    // The address is put together by libcurl's URL parser, so a host can never add a path.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    // Any scheme other than "none" or "starttls" connects with smtps. With "starttls", TLS comes
    // from the upgrade, since USE_SSL ALL below demands TLS for every scheme but "none".
    const bool implicit_tls = s.scheme != "none" && s.scheme != "starttls";
    // An IPv6 address such as ::1 gets brackets for the URL; a host already in brackets is left
    // alone.
    std::string url_host =
        host.find(':') != std::string::npos && host.front() != '[' ? "[" + host + "]" : host;
    if (!url ||
        curl_url_set(url.get(), CURLUPART_SCHEME, implicit_tls ? "smtps" : "smtp", 0) !=
            CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_HOST, url_host.c_str(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_PORT, std::to_string(s.port).c_str(), 0) != CURLUE_OK)
        return std::unexpected(MailError{"invalid SMTP server address '" + host + "'", {}});
    curl_easy_setopt(h.get(), CURLOPT_CURLU, url.get());
    // Only smtp and smtps may be used, whatever the URL holds.
    curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(h.get(), CURLOPT_USE_SSL,
                     s.scheme == "none" ? static_cast<long>(CURLUSESSL_NONE)
                                        : static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(h.get(), CURLOPT_CONNECTTIMEOUT, smtp_timeout_s);
    curl_easy_setopt(h.get(), CURLOPT_SERVER_RESPONSE_TIMEOUT, smtp_timeout_s);
    curl_easy_setopt(h.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h.get(), CURLOPT_LOW_SPEED_TIME, smtp_timeout_s);

    Upload up;
    up.data = message;
    const std::string user(trim_white_space(s.username));
    if (!user.empty()) {
        up.need_auth = true;
        curl_easy_setopt(h.get(), CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(h.get(), CURLOPT_PASSWORD, s.password.c_str());
        // The login is limited to the PLAIN and LOGIN mechanisms.
        curl_easy_setopt(h.get(), CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN;AUTH=LOGIN");
    }
    curl_easy_setopt(h.get(), CURLOPT_VERBOSE, 1L);  // feeds watch_protocol; nothing is printed
    curl_easy_setopt(h.get(), CURLOPT_DEBUGFUNCTION, &watch_protocol);
    curl_easy_setopt(h.get(), CURLOPT_DEBUGDATA, &up);
    curl_easy_setopt(h.get(), CURLOPT_MAIL_FROM, envelope_from.c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> rcpt(
        curl_slist_append(nullptr, envelope_to.c_str()), &curl_slist_free_all);
    curl_easy_setopt(h.get(), CURLOPT_MAIL_RCPT, rcpt.get());
    curl_easy_setopt(h.get(), CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h.get(), CURLOPT_READFUNCTION, &read_message);
    curl_easy_setopt(h.get(), CURLOPT_READDATA, &up);

    CURLcode rc = curl_easy_perform(h.get());
    // Checked before rc, because the abort also makes curl_easy_perform fail, and curl's text
    // would not say why.
    if (up.refused_no_auth)
        return std::unexpected(MailError{curl_easy_strerror(CURLE_LOGIN_DENIED),
                                         {"the server offers no login (AUTH)"}});
    if (rc != CURLE_OK) {
        MailError e = client_error(rc, errbuf);
        // The server's own refusal, such as a "550 …" line, is added as a further cause unless
        // curl's text already contains it.
        if (!up.last_refusal.empty() && e.full_text().find(up.last_refusal) == std::string::npos)
            e.causes.push_back(up.last_refusal);
        return std::unexpected(std::move(e));
    }
    return {};
}

// --- Relay

struct Reply {
    std::string text;
    bool too_large = false;
};

// Returning fewer bytes than offered makes libcurl stop with a write error; a reply over 1 MiB is
// cut off this way.
std::size_t collect_reply(char* data, std::size_t size, std::size_t n, void* user) {
    auto* r = static_cast<Reply*>(user);
    std::size_t len = size * n;
    if (r->text.size() + len > reply_cap) {
        r->too_large = true;
        return 0;
    }
    r->text.append(data, len);
    return len;
}

// The host part of a URL for error messages, or the whole address when it does not parse.
std::string url_host(const std::string& address) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
    char* host = nullptr;
    if (!u || curl_url_set(u.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK ||
        curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
        return address;
    std::string out = host;
    curl_free(host);
    return out;
}

MailResult<void> send_relay(const RelayConfig& config, const OutgoingMail& mail) {
    if (!check_address(trim_white_space(mail.to)))
        return std::unexpected(MailError{"invalid address '" + mail.to + "'", {}});
    const std::string body = relay_request_body(config, mail);

    global_init();
    const std::string address = relay_url();
    if (address.empty())
        return std::unexpected(
            MailError{"HTTPS client", {"this build names no web service for the mail relay"}});
    Easy h(curl_easy_init(), &curl_easy_cleanup);
    if (!h) return std::unexpected(MailError{"HTTPS client", {"cannot be created"}});
    char errbuf[CURL_ERROR_SIZE] = {};
    common_options(h.get(), errbuf);
    curl_easy_setopt(h.get(), CURLOPT_URL, address.c_str());
    curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h.get(), CURLOPT_TIMEOUT, relay_timeout_s);
    curl_easy_setopt(h.get(), CURLOPT_POST, 1L);
    curl_easy_setopt(h.get(), CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr,
                                                                        &curl_slist_free_all);
    // An empty "Expect:" stops libcurl from sending "Expect: 100-continue" and waiting before the
    // body.
    headers.reset(curl_slist_append(headers.release(), "Content-Type: application/json"));
    headers.reset(curl_slist_append(headers.release(), "Expect:"));
    curl_easy_setopt(h.get(), CURLOPT_HTTPHEADER, headers.get());
    Reply reply;
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, &collect_reply);
    curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &reply);

    CURLcode rc = curl_easy_perform(h.get());
    long status = 0;
    curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &status);
    // Status 0 means no HTTP response arrived at all. curl's error becomes a cause under "<host>
    // not reachable", and a CURLE_OK with no status is reported as a receive error.
    if (status == 0) {
        MailError e = client_error(rc == CURLE_OK ? CURLE_RECV_ERROR : rc, errbuf);
        e.causes.insert(e.causes.begin(), e.message);
        e.message = url_host(address) + " not reachable";
        return std::unexpected(std::move(e));
    }
    // A reply that could not be read whole counts as empty.
    if (rc != CURLE_OK || reply.too_large) reply.text.clear();
    // Any HTTP status, with the reply text or an empty one, is judged by relay_reply_outcome.
    return relay_reply_outcome(status, reply.text);
}

}  // namespace

// SMTP settings go to send_smtp; every other configuration is sent through the relay.
MailResult<void> send_mail(const MailConfig& config, const OutgoingMail& mail) {
    if (const auto* smtp = std::get_if<SmtpConfig>(&config)) return send_smtp(smtp->smtp, mail);
    return send_relay(std::get<RelayConfig>(config), mail);
}

}  // namespace kestrova::mail
