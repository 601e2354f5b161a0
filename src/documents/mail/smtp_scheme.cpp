/*
 * Maps the free-text SMTP scheme onto one of three canonical names and fills a zero port from the
 * chosen scheme, returning the changed copy.
 */
#include "documents/mail/smtp_scheme.h"

#include <string>

namespace kestrova {

SmtpSettings normalize_smtp_scheme(SmtpSettings smtp) {
    std::string s = smtp.scheme;
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (s == "ssl" || s == "tls" || s == "smtps") {
        smtp.scheme = "smtps";
    } else if (s == "none" || s == "plain") {
        smtp.scheme = "none";
    } else if (s == "starttls") {
        smtp.scheme = "starttls";
    } else {
        smtp.scheme = smtp.port == 587 ? "starttls" : "smtps";
    }
    // For example, scheme "TLS" with port 0 becomes "smtps" on port 465.
    if (smtp.port == 0) smtp.port = smtp.scheme == "none" ? 25 : smtp.scheme == "starttls" ? 587 : 465;
    return smtp;
}

}  // namespace kestrova
