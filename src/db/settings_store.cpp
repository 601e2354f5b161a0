/*
 * Loads and saves Settings as key and text-value rows of the settings table. fields_of pairs each
 * key with a Kind and a pointer into one Settings object. The Kind chooses how apply_value decodes
 * a stored text and how encode writes it back, so the two must stay inverse. Loading starts from
 * the defaults, ignores keys it does not know, and reports unusable values on stderr while keeping
 * a fallback. Saving encodes every field first, then writes them all and deletes any other key in
 * one transaction.
 */
#include "db/settings_store.h"
#include "i18n/white_space.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <iostream>
#include <limits>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/text.h"
#include "platform/secret_protector.h"

namespace kestrova::db {

namespace {

// Each kind goes with one Target alternative: text, secret and mail_mode with string, flag with
// bool, signed_id with int64, optional_id with optional int64, port and smtp_port with uint16, and
// width with uint32. A mismatch would make std::get throw bad_variant_access.
enum class Kind { text, secret, flag, signed_id, optional_id, port, width, smtp_port, mail_mode };

using Target = std::variant<std::string*, bool*, std::int64_t*, std::optional<std::int64_t>*,
                            std::uint16_t*, std::uint32_t*>;

// target points into the Settings given to fields_of and is valid only while that object lives.
struct FieldRef {
    std::string_view key;
    Kind kind;
    Target target;
};

// The 54 fields in the order they are written.
std::array<FieldRef, 54> fields_of(Settings& s) {
    // The returned pointers refer to s, so the array must not outlive s or be used after s is
    // moved.
    auto& m = s.smtp;
    auto& f = s.fiscal;
    return {{
        {"quick_discounts", Kind::text, &s.quick_discounts},
        {"walk_in_name", Kind::text, &s.walk_in_name},
        {"current_seller", Kind::optional_id, &s.current_seller},
        {"tax_number", Kind::text, &s.tax_number},
        {"smtp_host", Kind::text, &m.host},
        {"smtp_port", Kind::smtp_port, &m.port},
        {"smtp_scheme", Kind::text, &m.scheme},
        {"smtp_username", Kind::text, &m.username},
        {"smtp_password", Kind::secret, &m.password},
        {"smtp_from_address", Kind::text, &m.from_address},
        {"smtp_from_name", Kind::text, &m.from_name},
        {"shop_name", Kind::text, &s.shop_name},
        {"shop_address", Kind::text, &s.shop_address},
        {"shop_phone", Kind::text, &s.shop_phone},
        {"currency_symbol", Kind::text, &s.currency_symbol},
        {"currency_code", Kind::text, &s.currency_code},
        {"language", Kind::text, &s.language},
        {"prices_include_vat", Kind::flag, &s.prices_include_vat},
        {"allow_negative_stock", Kind::flag, &s.allow_negative_stock},
        {"default_vat_class", Kind::signed_id, &s.default_vat_class},
        {"web_port", Kind::port, &s.web_port},
        {"invoice_footer", Kind::text, &s.invoice_footer},
        {"fiscal_enabled", Kind::flag, &f.enabled},
        {"fiscal_production", Kind::flag, &f.production},
        {"fiscal_cert_path", Kind::text, &f.cert_path},
        {"fiscal_cert_password", Kind::secret, &f.cert_password},
        {"fiscal_tax_number", Kind::text, &f.tax_number},
        {"fiscal_premise_id", Kind::text, &f.premise_id},
        {"fiscal_device_id", Kind::text, &f.device_id},
        {"fiscal_ca_path", Kind::text, &f.ca_path},
        {"fiscal_ca_path_test", Kind::text, &f.ca_path_test},
        {"fiscal_insecure_tls", Kind::flag, &f.insecure_tls},
        {"fiscal_premise_type", Kind::text, &f.premise_type},
        {"fiscal_cadastral_number", Kind::text, &f.cadastral_number},
        {"fiscal_building_number", Kind::text, &f.building_number},
        {"fiscal_building_section", Kind::text, &f.building_section},
        {"fiscal_street", Kind::text, &f.street},
        {"fiscal_house_number", Kind::text, &f.house_number},
        {"fiscal_house_number_add", Kind::text, &f.house_number_add},
        {"fiscal_community", Kind::text, &f.community},
        {"fiscal_city", Kind::text, &f.city},
        {"fiscal_postal_code", Kind::text, &f.postal_code},
        {"fiscal_software_supplier_tax", Kind::text, &f.software_supplier_tax},
        {"fiscal_software_supplier_foreign", Kind::text, &f.software_supplier_foreign},
        {"fiscal_special_notes", Kind::text, &f.special_notes},
        {"receipt_printer", Kind::text, &s.receipt_printer},
        {"receipt_width", Kind::width, &s.receipt_width},
        {"receipt_codepage", Kind::text, &s.receipt_codepage},
        {"receipt_cut", Kind::flag, &s.receipt_cut},
        {"theme", Kind::text, &s.theme},
        {"mail_mode", Kind::mail_mode, &s.mail_mode},
        {"mail_reply_to", Kind::text, &s.mail_reply_to},
        {"iban", Kind::text, &s.iban},
        {"skip_version", Kind::text, &s.skip_version},
    }};
}

// An optional "+" (or "-" when `allow_minus`), then ASCII digits only, fitting T.
template <class T>
std::optional<T> read_integer(std::string_view v, bool allow_minus) {
    // For example, "+80" gives 80, and "-9223372036854775808" for int64 gives a magnitude of max +
    // 1, which is allowed; 0 - mag then wraps to 2^63 and the cast gives the minimum. "65536"
    // fails for uint16, as does any space, any second sign, or "-" when allow_minus is false.
    bool negative = false;
    if (!v.empty() && (v[0] == '+' || (allow_minus && v[0] == '-'))) {
        negative = v[0] == '-';
        v.remove_prefix(1);
    }
    // A lone sign or an empty text gives nullopt.
    if (v.empty()) return std::nullopt;
    for (char ch : v)
        if (ch < '0' || ch > '9') return std::nullopt;
    // Read as the magnitude first, so "-9223372036854775808" still fits.
    std::uint64_t mag = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), mag);
    // from_chars reports values beyond uint64 as result_out_of_range, which ends up here.
    if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
    if (negative) {
        if constexpr (std::is_signed_v<T>) {
            if (mag > static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + 1)
                return std::nullopt;
            return static_cast<T>(0 - mag);
        } else {
            return std::nullopt;
        }
    }
    if (mag > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
    return static_cast<T>(mag);
}

void report_row(std::string_view key, std::string_view reason) {
    std::cerr << "Settings: stored " << key << " ignored (" << reason << "), using the default\n";
}

// Sets one field from its stored text. Returns the reason when the text cannot be used;
// the field then keeps its default (for the numbers that is what the stored form falls back to).
std::optional<std::string> apply_value(const FieldRef& f, const std::string& value) {
    // The fallbacks differ by kind. A flag is true only for exactly "1", and any other text gives
    // false with no report. A bad signed_id or port keeps the field's default. A bad optional_id
    // becomes none, a bad width 80, and a bad smtp_port 0. mail_mode is stored as it is, with no
    // check.
    switch (f.kind) {
        case Kind::text:
        case Kind::mail_mode:
            *std::get<std::string*>(f.target) = value;
            return std::nullopt;
        case Kind::secret: {
            // If the secret cannot be unprotected, the field keeps its default and the error text
            // becomes the reported reason.
            auto clear = platform::unprotect_secret(value);
            if (!clear) return clear.error();
            *std::get<std::string*>(f.target) = std::move(*clear);
            return std::nullopt;
        }
        case Kind::flag:
            *std::get<bool*>(f.target) = value == "1";
            return std::nullopt;
        case Kind::signed_id:
            if (auto n = read_integer<std::int64_t>(value, true)) {
                *std::get<std::int64_t*>(f.target) = *n;
                return std::nullopt;
            }
            return "not a number";
        case Kind::optional_id: {
            auto n = read_integer<std::int64_t>(value, true);
            *std::get<std::optional<std::int64_t>*>(f.target) = n;
            if (n || value.empty()) return std::nullopt;  // "" is how "none" is stored
            return "not a number";
        }
        case Kind::port:
            if (auto n = read_integer<std::uint16_t>(value, false)) {
                *std::get<std::uint16_t*>(f.target) = *n;
                return std::nullopt;
            }
            return "not a port number";
        case Kind::width: {
            auto n = read_integer<std::uint32_t>(value, false);
            *std::get<std::uint32_t*>(f.target) = n.value_or(80);
            if (n) return std::nullopt;
            return "not a number";
        }
        case Kind::smtp_port: {
            auto n = read_integer<std::uint16_t>(value, false);
            *std::get<std::uint16_t*>(f.target) = n.value_or(0);
            if (n || value.empty()) return std::nullopt;  // "" is how port 0 is stored
            return "not a port number";
        }
    }
    return std::nullopt;
}

// The inverse of apply_value. A port of 587 gives "587", an optional_id of none gives "", and an
// smtp_port of 0 gives "", which apply_value reads back as 0 without a report. Only a secret can
// fail here.
Result<std::string> encode(const FieldRef& f) {
    switch (f.kind) {
        case Kind::text:
        case Kind::mail_mode:
            return *std::get<std::string*>(f.target);
        case Kind::secret:
            return platform::protect_secret(*std::get<std::string*>(f.target));
        case Kind::flag:
            return std::string(*std::get<bool*>(f.target) ? "1" : "0");
        case Kind::signed_id:
            return std::to_string(*std::get<std::int64_t*>(f.target));
        case Kind::optional_id: {
            const auto& id = *std::get<std::optional<std::int64_t>*>(f.target);
            return id ? std::to_string(*id) : std::string();
        }
        case Kind::port:
            return std::to_string(*std::get<std::uint16_t*>(f.target));
        case Kind::width:
            return std::to_string(*std::get<std::uint32_t*>(f.target));
        case Kind::smtp_port: {
            auto port = *std::get<std::uint16_t*>(f.target);
            return port == 0 ? std::string() : std::to_string(port);
        }
    }
    return std::string();
}

}  // namespace

// Fields with no stored row keep the value from settings_default.
Result<Settings> load_settings(Connection& c) {
    Settings s = settings_default();
    auto fields = fields_of(s);
    bool mail_mode_seen = false;

    auto st = prepare(c, "SELECT key, value FROM settings");
    if (!st) return fail(st.error());
    for (;;) {
        auto more = st->step();
        if (!more) return fail(more.error());
        if (!*more) break;
        Row row = st->row();
        auto key = row.get<std::string>(0);
        // A key that cannot be read as text is reported under "row" and skipped.
        if (!key) {
            report_row("row", key.error());
            continue;
        }
        const FieldRef* field = nullptr;
        for (const auto& f : fields)
            if (f.key == *key) field = &f;
        // Rows whose key matches no field are skipped without a report.
        if (!field) continue;
        auto value = row.get<std::string>(1);
        if (!value) {
            report_row(*key, value.error());
            continue;
        }
        // Marked as seen before apply_value; mail_mode values are never rejected, so a stored row
        // always counts.
        if (field->kind == Kind::mail_mode) mail_mode_seen = true;
        if (auto problem = apply_value(*field, *value)) report_row(*key, *problem);
    }

    // Only when no mail_mode row was stored. Then it is "smtp" if both the host and the from
    // address are non-blank after trimming, and "kestrova" otherwise. For example, a host of " "
    // gives "kestrova". Every save writes a mail_mode row, so this applies only until the first
    // save.
    if (!mail_mode_seen) {
        bool smtp_ready = !trim_white_space(s.smtp.host).empty() &&
                          !trim_white_space(s.smtp.from_address).empty();
        s.mail_mode = smtp_ready ? "smtp" : "kestrova";
    }
    return s;
}

Result<void> save_settings(Connection& c, const Settings& settings) {
    // fields_of needs a non-const Settings to take pointers, so it works on a copy.
    Settings copy = settings;
    auto fields = fields_of(copy);

    // Encode everything first: a secret that cannot be protected stops the save before
    // anything is written.
    std::vector<std::string> values;
    values.reserve(fields.size());
    for (const auto& f : fields) {
        auto v = encode(f);
        if (!v) return fail(v.error());
        values.push_back(std::move(*v));
    }

    return with_transaction(c, [&]() -> Result<void> {
        // INSERT OR REPLACE updates a key in place, since key is the primary key of settings.
        auto insert = prepare(c, "INSERT OR REPLACE INTO settings(key, value) VALUES (?1, ?2)");
        if (!insert) return fail(insert.error());
        std::vector<Param> keys;
        keys.reserve(fields.size());
        // Grows to "DELETE FROM settings WHERE key NOT IN (?,?,...)" with one placeholder per
        // field. The keys are bound as parameters, not spliced into the SQL, and every row for a
        // key outside the list is removed.
        std::string sql = "DELETE FROM settings WHERE key NOT IN (";
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (auto r = insert->run({fields[i].key, values[i]}); !r) return fail(r.error());
            keys.emplace_back(fields[i].key);
            // The first placeholder gets no comma; each later one gets a leading comma.
            sql += i ? ",?" : "?";
        }
        sql += ")";
        // Runs after all inserts in the same transaction, so the table ends up holding exactly the
        // listed keys.
        if (auto r = execute(c, sql, keys); !r) return fail(r.error());
        return ok();
    });
}

}  // namespace kestrova::db
