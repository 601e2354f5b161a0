/*
 * Defaults, JSON readers, copies and member writers for the settings records, plus password
 * masking and SMTP scheme normalising. A reply passes a record through the mask functions. A
 * record coming back from the page goes through the merge functions against the stored record, so
 * an untouched mask restores the stored password.
 */
#include "models/settings.h"

#include <utility>

namespace kestrova {

SmtpSettings smtp_settings_default() {
    return SmtpSettings{};
}
FiscalSettings fiscal_settings_default() {
    return FiscalSettings{};
}
Settings settings_default() {
    return Settings{};
}

Result<SmtpSettings> deserialize_smtp_settings(const json::Json& value) {
    return json::read_value<SmtpSettings>(value);
}
Result<FiscalSettings> fiscal_settings_from_json(const json::Json& value) {
    return json::read_value<FiscalSettings>(value);
}
Result<Settings> settings_from_json(const json::Json& value) {
    return json::read_value<Settings>(value);
}

SmtpSettings clone_smtp_settings(const SmtpSettings& s) {
    return s;
}
FiscalSettings clone_fiscal_settings(const FiscalSettings& s) {
    return s;
}
Settings clone_settings(const Settings& s) {
    return s;
}

void write_smtp_entry(json::JsonOut& out, std::string_view key, const SmtpSettings& s) {
    out.key(key);
    out.raw(json::to_json(s));
}

void write_fiscal_entry(json::JsonOut& out, const FiscalSettings& s) {
    out.key("fiscal");
    out.raw(json::to_json(s));
}

// An empty stored password yields "", so a reply tells an unset password apart from a stored one.
std::string mask_secret(std::string_view stored) {
    return stored.empty() ? std::string() : std::string(password_mask);
}

// Byte-exact comparison: a text that only resembles the mask (trimmed or shorter) is kept as a new
// password, and "" stays "", clearing the password.
std::string merge_secret(std::string_view received, std::string_view stored) {
    return std::string(received == password_mask ? stored : received);
}

SmtpSettings mask_smtp_secrets(SmtpSettings s) {
    s.password = mask_secret(s.password);
    return s;
}
FiscalSettings mask_fiscal_secrets(FiscalSettings s) {
    s.cert_password = mask_secret(s.cert_password);
    return s;
}
Settings mask_settings_secrets(Settings s) {
    s.smtp = mask_smtp_secrets(std::move(s.smtp));
    s.fiscal = mask_fiscal_secrets(std::move(s.fiscal));
    return s;
}

SmtpSettings merge_smtp_secrets(SmtpSettings received, const SmtpSettings& stored) {
    received.password = merge_secret(received.password, stored.password);
    return received;
}
FiscalSettings merge_fiscal_secrets(FiscalSettings received, const FiscalSettings& stored) {
    received.cert_password = merge_secret(received.cert_password, stored.cert_password);
    return received;
}
Settings merge_settings_secrets(Settings received, const Settings& stored) {
    received.smtp = merge_smtp_secrets(std::move(received.smtp), stored.smtp);
    received.fiscal = merge_fiscal_secrets(std::move(received.fiscal), stored.fiscal);
    return received;
}

SmtpSettings normalize_smtp_scheme(SmtpSettings smtp) {
    std::string s = smtp.scheme;
    // Only ASCII letters are lowered and nothing is trimmed, so " ssl" matches no name and falls
    // to the last branch.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (s == "ssl" || s == "tls" || s == "smtps") {
        smtp.scheme = "smtps";
    } else if (s == "none" || s == "plain") {
        smtp.scheme = "none";
    } else if (s == "starttls") {
        smtp.scheme = "starttls";
    } else {
        // An empty or unknown scheme: "" on port 587 becomes starttls, and "" on port 0 becomes
        // smtps.
        smtp.scheme = smtp.port == 587 ? "starttls" : "smtps";
    }
    // The port is set after the scheme is canonical, so it follows the final scheme: none takes
    // 25, starttls 587 and smtps 465.
    if (smtp.port == 0)
        smtp.port = smtp.scheme == "none" ? 25 : smtp.scheme == "starttls" ? 587 : 465;
    return smtp;
}

}  // namespace kestrova
