#pragma once
// How one e-mail leaves the program: the shop's own SMTP server or the maker's web relay.
//   auto config = mail_config(settings);          // under the caller's Core lock
//   if (!config) return fail(config.error());     // translated "E-mail is not configured …"
//   auto sent = send_mail(*config, mail);         // on a thread of its own, blocking
//   if (!sent) toast(sent.error().full_text());
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/result.h"
#include "models/settings.h"

namespace kestrova::mail {

struct Attachment {
    std::string name;
    std::string bytes;
};

struct OutgoingMail {
    std::string to;  // trimmed before use
    std::string subject;
    std::string body;
    std::optional<Attachment> attachment;
};

// The shop's SMTP server: the settings after normalize_smtp_scheme, texts untrimmed.
struct SmtpConfig {
    SmtpSettings smtp;
};

// The maker's web relay.
struct RelayConfig {
    std::string from_name;
    std::string reply_to;
    std::string lang;  // "sl" or "en"
};

using MailConfig = std::variant<SmtpConfig, RelayConfig>;

// A failed send: an English message and its causes, outermost first.
struct MailError {
    std::string message;
    std::vector<std::string> causes;

    // "message: cause: cause…", the text that reaches the user.
    std::string full_text() const;
};

template <class T>
using MailResult = std::expected<T, MailError>;

// The way out for one send, or the translated text that says what is missing. Reads the
// settings and the interface language only.
Result<MailConfig> mail_config(const Settings& settings);

// One blocking send; a new connection every time, nothing kept. TLS always verifies the server
// (system roots, plus KESTROVA_EXTRA_CA_FILE when it names a PEM file).
MailResult<void> send_mail(const MailConfig& config, const OutgoingMail& mail);

// "invalid sender address" with the address check's reason as cause.
MailError invalid_sender_error(std::string_view reason);

// --- The relay's request and reply, exposed for tests.

// The request body: compact JSON, members in byte order of their names, all strings.
std::string relay_request_body(const RelayConfig& config, const OutgoingMail& mail);

// The outcome of a relay reply with `status` and the body text read (empty when reading failed).
MailResult<void> relay_reply_outcome(long status, std::string_view body);

// The standard reason phrase of an HTTP status code, "<unknown status code>" when it has none.
std::string_view http_reason_phrase(long status);

// The relay's address: the maker's web service (build setting KESTROVA_WEB_HOST) or, in the
// test host and tests, KESTROVA_WEB_BASE; then "/send_mail.php".
std::string relay_url();

}  // namespace kestrova::mail
