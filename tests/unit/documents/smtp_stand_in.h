#pragma once
// The shop's mail at the SMTP stand-in: the stand-in with STARTTLS and log-in under a test CA the
// program trusts while it runs, the shop's settings that reach it, and the mails it received as
// tests/peers/check_mail.py reads them.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mail_peers.h"
#include "models/settings.h"

namespace kestrova::test {

// Bytes as lower-case hex, as check_mail.py gives a part's content.
inline std::string hex_of(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// A received mail (`n`.eml of the stand-in's folder) as check_mail.py reads it: headers, parts
// with their content in hex, and the defects found.
inline nlohmann::json checked_mail(const std::filesystem::path& eml) {
    auto seen = run_capture({python, (peers_dir() / "check_mail.py").string(), eml.string()});
    return seen ? nlohmann::json::parse(*seen) : nlohmann::json();
}

// Whether the mail's part named `filename` holds exactly `bytes`.
inline bool has_attachment(const nlohmann::json& mail, std::string_view filename,
                           std::string_view bytes) {
    const auto parts = mail.find("parts");
    if (parts == mail.end()) return false;
    bool attached = false;
    for (const auto& part : *parts) {
        const auto name = part.find("filename");  // null for a part without a file name
        if (name == part.end() || *name != std::string(filename)) continue;
        const auto hex = part.find("hex");
        attached = hex != part.end() && *hex == hex_of(bytes);
    }
    return attached;
}

// The SMTP stand-in with STARTTLS, user "shop" and password "secret"; its certificate's CA is
// trusted by the program until the object goes. Each mail lands in `mails`.
struct StarttlsSmtp {
    TestCerts certs;
    TempDir out;
    std::filesystem::path mails = out / "smtp";
    Peer peer{"smtp_peer.py",
              {"--mode", "starttls", "--cert", certs.cert.string(), "--key", certs.key.string()},
              mails};

    StarttlsSmtp() { ::setenv("KESTROVA_EXTRA_CA_FILE", certs.ca.c_str(), 1); }
    ~StarttlsSmtp() { ::unsetenv("KESTROVA_EXTRA_CA_FILE"); }
    StarttlsSmtp(const StarttlsSmtp&) = delete;
    StarttlsSmtp& operator=(const StarttlsSmtp&) = delete;

    // Mail by SMTP through this stand-in, from shop@example.si as "Trgovina".
    void use_for(Settings& st) const {
        st.mail_mode = "smtp";
        st.smtp = SmtpSettings{"127.0.0.1", static_cast<std::uint16_t>(peer.port),
                               "starttls",  "shop",
                               "secret",    "shop@example.si",
                               "Trgovina"};
    }
};

}  // namespace kestrova::test
