/*
 * Reads and saves the shop's settings together with the VAT classes. settings_info_json builds the
 * settings screen's JSON from a masked copy of the settings, so the live passwords in Core are
 * left as they are. apply_settings_save runs every check before anything is written, then
 * normalises fields and puts back the stored secrets. It writes the VAT class changes and the
 * settings in one transaction, and only after the commit changes Core: language, settings, window
 * title, VAT list, cart rates, toast and the changed flag. The two commands take the locked Core
 * and forward to these; a successful save answers with the JSON text "null".
 */
#include "admin/settings_commands.h"

#include <algorithm>
#include <utility>

#include "core/lookup_lists.h"
#include "core/refresh.h"
#include "db/products.h"
#include "db/settings_store.h"
#include "documents/mail/address.h"
#include "i18n/i18n.h"
#include "i18n/white_space.h"
#include "json/writer.h"
#include "pos/amount.h"
#include "pos/window_title.h"

namespace kestrova {

namespace {

std::string trimmed(std::string_view s) {
    return std::string(trim_white_space(s));
}

// A path pasted with quotes around it loses them; a space inside the quotes stays.
std::string clean_path(std::string_view s) {
    std::string_view t = trim_white_space(s);
    while (!t.empty() && t.front() == '"') t.remove_prefix(1);
    while (!t.empty() && t.back() == '"') t.remove_suffix(1);
    return std::string(t);
}

// Only ASCII letters and digits, 1 to 20 of them: "" and a 21-character ID fail, and so does any
// byte outside those ranges, such as an accented letter.
bool fiscal_id_ok(std::string_view id) {
    return !id.empty() && id.size() <= 20 && std::all_of(id.begin(), id.end(), [](char ch) {
        return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
    });
}

// An empty address passes, so a field left blank is allowed; any other text must be accepted by
// mail::check_address.
bool address_ok(std::string_view trimmed_address) {
    return trimmed_address.empty() || mail::check_address(trimmed_address).has_value();
}

}  // namespace

// Each parsed value goes through format_qty, and a decimal comma becomes a point, so a value shown
// as "2,5" is stored as "2.5". The result is empty when nothing parses.
std::string normalize_quick_discounts(std::string_view text) {
    std::string out;
    for (double v : parse_quick_discounts(text)) {
        std::string n = format_qty(v);
        std::replace(n.begin(), n.end(), ',', '.');
        if (!out.empty()) out += ", ";
        out += n;
    }
    return out;
}

std::string settings_info_json(const Core& core) {
    const Settings settings = mask_settings_secrets(clone_settings(core.settings));
    std::string status;
    // Empty when there is no status link or its read gives nothing.
    if (core.links.server_status) status = core.links.server_status->read().value_or("");
    json::JsonOut o;
    o.begin_object();
    o.key("settings");
    o.raw(json::to_json(settings));
    o.key("vat_classes");
    o.raw(json::to_json(core.lookups.vat_classes));
    o.key("env_smtp");
    // The SMTP defaults: a default-built SmtpSettings passed through normalize_smtp_scheme.
    o.raw(json::to_json(normalize_smtp_scheme(SmtpSettings{})));
    o.key("data_dir");
    o.value(core.data_dir.string());
    o.key("server_url");
    o.value(core.links.server_url);
    o.key("server_status");
    o.value(status);
    o.end_object();
    return std::move(o.out);
}

std::vector<double> refresh_cart_vat_rates(Core& core) {
    const auto& classes = core.lookups.vat_classes;
    auto rate_of = [&](std::int64_t id) -> const db::VatClass* {
        auto it = std::find_if(classes.begin(), classes.end(),
                               [id](const db::VatClass& v) { return v.id == id; });
        return it == classes.end() ? nullptr : &*it;
    };
    std::vector<double> rates;
    // One rate per cart line, in cart order, so rates[i] belongs to cart line i.
    rates.reserve(core.pos.cart.size());
    for (const CartLine& line : core.pos.cart) {
        auto product = db::load_product(core.db, line.product_id);
        // A load error or a missing product both keep the line's current rate.
        if (!product || !*product) {
            rates.push_back(line.vat_rate);
            continue;
        }
        const db::VatClass* cls = nullptr;
        // The product's class is used if it still exists. Example: its class 7 was deleted, so the
        // default class is tried, then the first listed class, and the rate is 0.0 when the list
        // is empty.
        if ((*product)->vat_class_id) cls = rate_of(*(*product)->vat_class_id);
        if (!cls) cls = rate_of(core.settings.default_vat_class);
        if (!cls && !classes.empty()) cls = &classes.front();
        rates.push_back(cls ? cls->rate : 0.0);
    }
    return rates;
}

Result<void> apply_settings_save(Core& core, const ShellHandle& app, Settings s,
                                 const std::vector<db::VatClass>& vat_rows,
                                 const std::vector<std::int64_t>& deleted_vat,
                                 std::uint64_t default_index) {
    // Checks first, in the language active before the save; nothing is written when one fails.
    if (vat_rows.empty()) return fail(std::string(tr("Add at least one VAT class")));
    for (const auto& row : vat_rows) {
        if (trim_white_space(row.name).empty())
            return fail(std::string(tr("VAT class name is required")));
        // Written as a negated range so that NaN fails as well, since every comparison with NaN is
        // false.
        if (!(row.rate >= 0.0 && row.rate <= 100.0))
            return fail(std::string(tr("VAT rates must be numbers between 0 and 100")));
    }
    if (s.web_port == 0) return fail(std::string(tr("Port must be 1–65535")));

    s.fiscal.premise_id = trimmed(s.fiscal.premise_id);
    s.fiscal.device_id = trimmed(s.fiscal.device_id);
    s.fiscal.cert_path = clean_path(s.fiscal.cert_path);
    s.fiscal.ca_path = clean_path(s.fiscal.ca_path);
    s.fiscal.ca_path_test = clean_path(s.fiscal.ca_path_test);
    // IDs are trimmed even when fiscal verification is off, but they are checked only when it is
    // on.
    if (s.fiscal.enabled &&
        !(fiscal_id_ok(s.fiscal.premise_id) && fiscal_id_ok(s.fiscal.device_id)))
        return fail(std::string(
            tr("Fiscal verification: premise and device ID must be 1–20 letters or digits")));

    // Any mode other than "smtp", including an empty one, is stored as "kestrova".
    if (s.mail_mode != "smtp") s.mail_mode = "kestrova";
    s.mail_reply_to = trimmed(s.mail_reply_to);
    // The sender address is checked trimmed but kept as typed.
    if (!address_ok(s.mail_reply_to) || !address_ok(trim_white_space(s.smtp.from_address)))
        return fail(std::string(tr("Invalid e-mail address")));

    s.quick_discounts = normalize_quick_discounts(s.quick_discounts);
    // The width snaps to one of two values: 72 becomes 80, while 58 or 0 becomes 58.
    s.receipt_width = s.receipt_width >= 59 ? 80 : 58;
    s.receipt_printer = trimmed(s.receipt_printer);
    if (s.theme != "dark" && s.theme != "system" && s.theme != "light") s.theme = "light";
    if (s.receipt_codepage != "ascii") s.receipt_codepage = "cp852";

    // Passwords come back as the mask unless the user typed a new one ("" clears).
    s = merge_settings_secrets(std::move(s), core.settings);
    // The seller is kept from the running settings, so a save never changes who is selling.
    s.current_seller = core.settings.current_seller;

    // The VAT classes and the settings are one change: all of it is stored or none.
    {
        auto tx = db::Transaction::begin(core.db);
        // Every early return below comes before the commit at the end of this block.
        if (!tx) return fail(tx.error());
        for (std::int64_t id : deleted_vat) {
            // Products that point at a deleted class are cleared first; refresh_cart_vat_rates
            // then gives them the default class.
            if (auto r = db::execute(
                    core.db, "UPDATE products SET vat_class_id = NULL WHERE vat_class_id = ?1",
                    {id});
                !r)
                return fail(r.error());
            if (auto r = db::execute(core.db, "DELETE FROM vat_classes WHERE id = ?1", {id}); !r)
                return fail(r.error());
        }
        // The IDs follow the order of vat_rows, so default_index picks a row as it was sent.
        std::vector<std::int64_t> ids;
        ids.reserve(vat_rows.size());
        for (const auto& row : vat_rows) {
            const std::string name = trimmed(row.name);
            // An id of 0 marks a new row; any other id updates an existing class.
            if (row.id != 0) {
                if (auto r = db::execute(
                        core.db, "UPDATE vat_classes SET name = ?1, rate = ?2 WHERE id = ?3",
                        {name, row.rate, row.id});
                    !r)
                    return fail(r.error());
                ids.push_back(row.id);
            } else {
                if (auto r =
                        db::execute(core.db, "INSERT INTO vat_classes(name, rate) VALUES (?1, ?2)",
                                    {name, row.rate});
                    !r)
                    return fail(r.error());
                // Read right after the INSERT, so this is the ID of the row just added.
                ids.push_back(db::last_insert_rowid(core.db));
            }
        }
        // ids is never empty because vat_rows was checked. An index past the end falls back to the
        // first row: with 3 rows and index 5, ids[0] is used.
        s.default_vat_class = default_index < ids.size() ? ids[default_index] : ids.front();
        if (auto r = db::save_settings(core.db, s); !r) return fail(r.error());
        if (auto r = tx->commit(); !r) return fail(r.error());
    }

    // Taken before core.settings is replaced, so the toast can tell whether the port changed.
    const std::uint16_t old_port = core.settings.web_port;
    // Switched before the toast text is looked up below, so that text is in the newly chosen
    // language.
    set_ui_language(s.language);
    core.settings = std::move(s);
    drop_fiscal_client(core);
    set_main_window_title(core, app);
    auto vat = db::load_vat_classes(core.db);
    // If reloading fails, the VAT list is left empty.
    core.lookups.vat_classes = vat ? std::move(*vat) : std::vector<db::VatClass>{};
    const auto rates = refresh_cart_vat_rates(core);
    // Bounded by both sizes, and the rates are applied by index as they were computed.
    for (std::size_t i = 0; i < rates.size() && i < core.pos.cart.size(); ++i)
        core.pos.cart[i].vat_rate = rates[i];
    queue_toast(core,
                std::string(core.settings.web_port == old_port
                                ? tr("Settings saved")
                                : tr("Saved – restart the app to apply the new port")),
                true);
    core.changed = true;
    return {};
}

Result<std::string> settings_get_command(Locked& c) {
    return settings_info_json(c.core);
}

Result<std::string> settings_save_command(Locked& c, Settings settings,
                                          std::vector<db::VatClass> vat_rows,
                                          std::vector<std::int64_t> deleted_vat,
                                          std::uint64_t default_index) {
    if (auto r = apply_settings_save(c.core, c.app, std::move(settings), vat_rows, deleted_vat,
                                     default_index);
        !r)
        return fail(r.error());
    // The success answer is the JSON text "null".
    return std::string("null");
}

}  // namespace kestrova
