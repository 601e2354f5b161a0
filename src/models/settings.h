#pragma once
// The shop's settings with their nested mail and fiscal records, their defaults and JSON forms.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/record.h"
#include "json/result.h"

namespace kestrova {

// The shop's own mail server. Default: every text empty, port 0 (the sender then picks the port).
struct SmtpSettings {
    std::string host;
    std::uint16_t port = 0;
    std::string scheme;
    std::string username;
    std::string password;
    std::string from_address;
    std::string from_name;

    bool operator==(const SmtpSettings&) const = default;
};

// Fiscal verification. Numbers such as tax numbers and postal codes are texts, kept as typed.
struct FiscalSettings {
    bool enabled = false;
    bool production = false;
    std::string cert_path;
    std::string cert_password;
    std::string tax_number;
    std::string premise_id = "PP1";
    std::string device_id = "BLAG1";
    std::string ca_path;
    std::string ca_path_test;
    bool insecure_tls = false;
    std::string premise_type = "real";
    std::string cadastral_number;
    std::string building_number;
    std::string building_section;
    std::string street;
    std::string house_number;
    std::string house_number_add;
    std::string community;
    std::string city;
    std::string postal_code;
    std::string software_supplier_tax;
    std::string software_supplier_foreign;
    std::string special_notes;

    bool operator==(const FiscalSettings&) const = default;
};

// Everything the shop configures; 26 fields in the order of their JSON form.
struct Settings {
    std::string shop_name = "My Store";
    std::string shop_address = "12 Market Road, Lagos";
    std::string shop_phone = "+234 800 000 0000";
    std::string currency_symbol = "\u20a6";
    std::string currency_code = "NGN";
    std::uint16_t web_port = 8787;
    std::string invoice_footer = "Thank you for your patronage!";
    std::string language = "en";
    bool prices_include_vat = true;
    bool allow_negative_stock = true;
    std::int64_t default_vat_class = 1;
    std::string tax_number;
    std::optional<std::int64_t> current_seller;
    std::string walk_in_name;
    std::string quick_discounts = "1, 3, 5, 10";
    std::string receipt_printer;
    std::uint32_t receipt_width = 80;
    std::string receipt_codepage = "cp852";
    bool receipt_cut = true;
    std::string theme = "light";
    std::string mail_mode = "kestrova";
    std::string mail_reply_to;
    std::string iban;
    std::string skip_version;
    SmtpSettings smtp;
    FiscalSettings fiscal;

    bool operator==(const Settings&) const = default;
};

SmtpSettings smtp_settings_default();
FiscalSettings fiscal_settings_default();
// Fresh records holding the defaults (the same values a default-constructed record holds).
Settings settings_default();

// Readers: an object or an array; every field not supplied takes the record's default.
Result<SmtpSettings> deserialize_smtp_settings(const json::Json& value);
Result<FiscalSettings> fiscal_settings_from_json(const json::Json& value);
Result<Settings> settings_from_json(const json::Json& value);

// Copies are deep by value; these exist so that callers holding the state lock say what they mean.
SmtpSettings clone_smtp_settings(const SmtpSettings& s);
FiscalSettings clone_fiscal_settings(const FiscalSettings& s);
Settings clone_settings(const Settings& s);

// Member writers for hand-built replies: `"key":{...}`.
void write_smtp_entry(json::JsonOut& out, std::string_view key, const SmtpSettings& s);
void write_fiscal_entry(json::JsonOut& out, const FiscalSettings& s);

// Stored passwords never go back to the page: a reply carries this mask in their place, and a
// record coming back with the mask keeps the stored password ("" clears it).
inline constexpr std::string_view password_mask =
    "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

// The mask when a password is stored, "" when none is.
std::string mask_secret(std::string_view stored);
// The password to keep: the stored one when `received` is the mask, else `received`.
std::string merge_secret(std::string_view received, std::string_view stored);

SmtpSettings mask_smtp_secrets(SmtpSettings s);
FiscalSettings mask_fiscal_secrets(FiscalSettings s);
// Both passwords (mail and certificate) masked, for settings replies.
Settings mask_settings_secrets(Settings s);

SmtpSettings merge_smtp_secrets(SmtpSettings received, const SmtpSettings& stored);
FiscalSettings merge_fiscal_secrets(FiscalSettings received, const FiscalSettings& stored);
Settings merge_settings_secrets(Settings received, const Settings& stored);

// The SMTP connection scheme and port in their canonical form:
// "ssl"/"tls"/"smtps" → "smtps", "none"/"plain" → "none", "starttls" stays; anything else is
// "starttls" on port 587 and "smtps" elsewhere. A port of 0 takes the scheme's usual port.
// The scheme is compared ASCII-lower-cased and untrimmed; every other member is unchanged.
SmtpSettings normalize_smtp_scheme(SmtpSettings smtp);

// Field tables (found by argument-dependent lookup).
inline const auto& json_spec(json::Tag<SmtpSettings>) {
    using S = SmtpSettings;
    static const auto spec = json::record_with_default<S>(
        "struct SmtpSettings", &smtp_settings_default, json::member("host", &S::host),
        json::member("port", &S::port), json::member("scheme", &S::scheme),
        json::member("username", &S::username), json::member("password", &S::password),
        json::member("from_address", &S::from_address), json::member("from_name", &S::from_name));
    return spec;
}

inline const auto& json_spec(json::Tag<FiscalSettings>) {
    using F = FiscalSettings;
    static const auto spec = json::record_with_default<F>(
        "struct FiscalSettings", &fiscal_settings_default, json::member("enabled", &F::enabled),
        json::member("production", &F::production), json::member("cert_path", &F::cert_path),
        json::member("cert_password", &F::cert_password),
        json::member("tax_number", &F::tax_number), json::member("premise_id", &F::premise_id),
        json::member("device_id", &F::device_id), json::member("ca_path", &F::ca_path),
        json::member("ca_path_test", &F::ca_path_test),
        json::member("insecure_tls", &F::insecure_tls),
        json::member("premise_type", &F::premise_type),
        json::member("cadastral_number", &F::cadastral_number),
        json::member("building_number", &F::building_number),
        json::member("building_section", &F::building_section), json::member("street", &F::street),
        json::member("house_number", &F::house_number),
        json::member("house_number_add", &F::house_number_add),
        json::member("community", &F::community), json::member("city", &F::city),
        json::member("postal_code", &F::postal_code),
        json::member("software_supplier_tax", &F::software_supplier_tax),
        json::member("software_supplier_foreign", &F::software_supplier_foreign),
        json::member("special_notes", &F::special_notes));
    return spec;
}

inline const auto& json_spec(json::Tag<Settings>) {
    using S = Settings;
    static const auto spec = json::record_with_default<S>(
        "struct Settings", &settings_default, json::member("shop_name", &S::shop_name),
        json::member("shop_address", &S::shop_address), json::member("shop_phone", &S::shop_phone),
        json::member("currency_symbol", &S::currency_symbol),
        json::member("currency_code", &S::currency_code), json::member("web_port", &S::web_port),
        json::member("invoice_footer", &S::invoice_footer), json::member("language", &S::language),
        json::member("prices_include_vat", &S::prices_include_vat),
        json::member("allow_negative_stock", &S::allow_negative_stock),
        json::member("default_vat_class", &S::default_vat_class),
        json::member("tax_number", &S::tax_number),
        json::member("current_seller", &S::current_seller),
        json::member("walk_in_name", &S::walk_in_name),
        json::member("quick_discounts", &S::quick_discounts),
        json::member("receipt_printer", &S::receipt_printer),
        json::member("receipt_width", &S::receipt_width),
        json::member("receipt_codepage", &S::receipt_codepage),
        json::member("receipt_cut", &S::receipt_cut), json::member("theme", &S::theme),
        json::member("mail_mode", &S::mail_mode), json::member("mail_reply_to", &S::mail_reply_to),
        json::member("iban", &S::iban), json::member("skip_version", &S::skip_version),
        json::member("smtp", &S::smtp), json::member("fiscal", &S::fiscal));
    return spec;
}

}  // namespace kestrova
