/*
 * Checks normalize_smtp_scheme against a table. Known scheme names in any letter case map to
 * smtps, starttls or none. A zero port takes that scheme's default (465, 587 or 25), and a given
 * port is kept. An empty scheme picks starttls only with port 587, and unknown text becomes smtps.
 */
#include <gtest/gtest.h>

#include "documents/mail/smtp_scheme.h"

namespace kestrova {
namespace {

TEST(SmtpScheme, Table) {
    struct Case {
        const char* scheme;
        std::uint16_t port;
        const char* want_scheme;
        std::uint16_t want_port;
    };
    const Case cases[] = {
        {"TLS", 0, "smtps", 465},        {"ssl", 0, "smtps", 465},       {"Plain", 0, "none", 25},
        {"NONE", 2525, "none", 2525},    {"", 587, "starttls", 587},     {"", 0, "smtps", 465},
        {" starttls", 25, "smtps", 25},  // not trimmed: an unknown text
        {"starttls", 2525, "starttls", 2525}, {"StartTLS", 0, "starttls", 587}, {"smtp", 25, "smtps", 25},
    };
    for (const auto& c : cases) {
        SmtpSettings in = smtp_settings_default();
        in.scheme = c.scheme;
        in.port = c.port;
        // Host and password must pass through unchanged; the host's spaces are not trimmed.
        in.host = " mail.example ";
        in.password = "secret";
        SmtpSettings out = normalize_smtp_scheme(in);
        EXPECT_EQ(out.scheme, c.want_scheme) << c.scheme << " " << c.port;
        EXPECT_EQ(out.port, c.want_port) << c.scheme << " " << c.port;
        EXPECT_EQ(out.host, in.host);
        EXPECT_EQ(out.password, in.password);
    }
}

}  // namespace
}  // namespace kestrova
