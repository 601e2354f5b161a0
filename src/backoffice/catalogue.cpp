/*
 * Backs the product catalogue commands: it formats product rows as JSON for the admin list, turns
 * price and low-stock text into integers, and writes products, prices and categories to the
 * database. products_admin searches the database and hands the rows, with the lookups and
 * settings, to product_admin_rows_json. save_product checks all input before any SQL runs and, on
 * update, keeps the codes on goods received note lines in step within one transaction.
 * save_categories deletes, then updates, then inserts in one transaction, and vat_classes_json
 * picks the class the page treats as default.
 */
#include "backoffice/catalogue.h"

#include <algorithm>
#include <atomic>
#include <charconv>

#include "core/money.h"
#include "i18n/i18n.h"
#include "i18n/white_space.h"
#include "json/record.h"
#include "json/writer.h"
#include "models/pos_view.h"
#include "pos/amount.h"
#include "pos/cart.h"
#include "pos/view.h"

namespace kestrova {

namespace {

// An empty optional becomes JSON null, so the page sees null rather than a missing key or zero.
void optional_i64(json::JsonOut& o, const std::optional<std::int64_t>& v) {
    if (v)
        o.value(*v);
    else
        o.null();
}

}  // namespace

// Always two decimals and no grouping, with a comma when slovenian is set: -1234 gives "-12,34" or
// "-12.34", and 5 gives "0,05" or "0.05".
std::string price_plain(std::int64_t cents, bool slovenian) {
    // Magnitude in unsigned arithmetic, so the lowest price keeps its sign without overflow.
    const std::uint64_t mag =
        cents < 0 ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
    std::string out = cents < 0 ? "-" : "";
    out += std::to_string(mag / 100);
    out += slovenian ? ',' : '.';
    // The two digits are written one at a time so that values below ten keep their leading zero.
    const unsigned rest = static_cast<unsigned>(mag % 100);
    out += static_cast<char>('0' + rest / 10);
    out += static_cast<char>('0' + rest % 10);
    return out;
}

// Each product becomes one object with its stored fields plus display helpers: price_fmt with the
// currency symbol, price_plain for editing, the effective vat_rate, whether the class is set
// explicitly, and the stock badge.
std::string product_admin_rows_json(std::span<const db::Product> products, const Lookups& lookups,
                                    const Settings& settings, bool slovenian) {
    json::JsonOut o;
    // 256 bytes per row is only a reservation, not a limit; longer rows just grow the buffer.
    o.out.reserve(products.size() * 256);
    o.begin_array();
    for (const db::Product& p : products) {
        o.begin_object();
        o.key("id");
        o.value(p.id);
        o.key("name");
        o.value(p.name);
        o.key("barcode");
        if (p.barcode)
            o.value(*p.barcode);
        else
            o.null();
        o.key("price");
        o.value(p.price);
        o.key("stock");
        o.value(p.stock);
        o.key("low_stock");
        o.value(p.low_stock);
        o.key("vat_class_id");
        optional_i64(o, p.vat_class_id);
        o.key("category_id");
        optional_i64(o, p.category_id);
        o.key("unit");
        o.value(p.unit);
        o.key("purchase_price");
        o.value(p.purchase_price);
        o.key("price_fmt");
        o.value(settings.currency_symbol + format_money(p.price));
        o.key("price_plain");
        o.value(price_plain(p.price, slovenian));
        o.key("vat_rate");
        o.value(product_vat_rate(lookups, settings, p));
        // vat_explicit tells a product's own class apart from whatever product_vat_rate derives
        // when vat_class_id is empty.
        o.key("vat_explicit");
        o.value(p.vat_class_id.has_value());
        o.key("badge");
        o.value(stock_badge(p.stock, p.low_stock));
        o.end_object();
    }
    o.end_array();
    return std::move(o.out);
}

Result<std::string> products_admin(Core& core, std::string_view filter) {
    // The one product search of the program; the till and the work screen use it too.
    auto products = db::search_products(core.db, filter);
    if (!products) return fail(products.error());
    // A ui_language value of 1 selects the comma separator for price_plain; any other value gives
    // a point.
    return product_admin_rows_json(*products, core.lookups, core.settings, ui_language.load() == 1);
}

// Reads the text with parse_amount, scales it to cents and rounds with round_cents: "12.5" gives
// 1250, and unreadable text gives nothing.
std::optional<std::int64_t> price_from_text(std::string_view text) {
    const std::optional<double> value = parse_amount(text);
    if (!value) return std::nullopt;
    const double scaled = *value * 100.0;
    // A price that cannot be held in cents is refused rather than clamped to the limit.
    if (!(scaled < 9223372036854775808.0)) return std::nullopt;
    const std::int64_t cents = round_cents(scaled);
    // Negative prices are refused; zero passes here, though set_product_price asks for at least 1.
    if (cents < 0) return std::nullopt;
    return cents;
}

// After trimming, only an optional sign and decimal digits are accepted: "+5" gives 5, " -3 "
// gives -3, while "", "+", "1.5" and "1e3" give nothing.
std::optional<std::int64_t> low_stock_from_text(std::string_view text) {
    std::string_view t = trim_white_space(text);
    bool negative = false;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    if (t.empty() ||
        !std::all_of(t.begin(), t.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        return std::nullopt;
    // Read with the sign so that the lowest 64-bit value is accepted as well.
    std::string signed_text(negative ? "-" : "");
    signed_text.append(t);
    std::int64_t v = 0;
    const auto [end, ec] =
        std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), v);
    // Values beyond int64 make from_chars report out of range, so they are refused rather than
    // clamped.
    if (ec != std::errc() || end != signed_text.data() + signed_text.size()) return std::nullopt;
    return v;
}

// The checks run in this order: price and low stock, then code, then name. The first one that
// fails gives the message, and nothing is written until all of them pass.
Result<std::int64_t> save_product(db::Connection& c, const ProductIn& in) {
    const std::optional<std::int64_t> price = price_from_text(in.price);
    const std::optional<std::int64_t> low_stock = low_stock_from_text(in.low_stock);
    if (!price || !low_stock)
        return fail(std::string(tr("Price, stock and low-stock must be valid numbers")));

    const std::string code(trim_white_space(in.barcode));
    if (code.empty()) return fail(std::string(tr("Code is required")));
    // in.id is passed so that a product keeping its own code is not reported as clashing with
    // itself.
    auto owner = db::find_barcode_owner(c, code, in.id);
    if (!owner) return fail(owner.error());
    if (*owner) return fail(tr_fmt("Code {0} is already used by '{1}'", {code, (*owner)->name}));

    const std::string name(trim_white_space(in.name));
    if (name.empty())
        return fail(std::string("Product name is required"));  // English in both languages
    const std::string unit = db::unit_or_default(in.unit);

    // A new product always starts with stock 0, and the update below leaves stock untouched.
    if (in.id == 0) {
        auto ins = db::execute(
            c,
            "INSERT INTO products(name, barcode, price, stock, low_stock, vat_class_id, "
            "category_id, unit) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
            {name, code, *price, 0, *low_stock, in.vat_class_id, in.category_id, unit});
        if (!ins) return fail(ins.error());
        return db::last_insert_rowid(c);
    }
    // The product row and the code copied onto note lines commit together, so after a failure they
    // cannot disagree.
    auto saved = db::with_transaction(c, [&]() -> Result<void> {
        auto upd = db::execute(
            c,
            "UPDATE products SET name=?1, barcode=?2, price=?3, low_stock=?4, vat_class_id=?5, "
            "category_id=?6, unit=?7 WHERE id=?8",
            {name, code, *price, *low_stock, in.vat_class_id, in.category_id, unit, in.id});
        if (!upd) return fail(upd.error());
        // Goods received note lines carry a copy of the code, drafts and posted notes alike.
        auto lines =
            db::execute(c, "UPDATE grn_items SET code = ?1 WHERE product_id = ?2", {code, in.id});
        if (!lines) return fail(lines.error());
        return ok();
    });
    if (!saved) return fail(saved.error());
    return in.id;
}

// The row stays; setting barcode to NULL frees the code for another product. An unknown id updates
// nothing and still succeeds.
Result<void> retire_product(db::Connection& c, std::int64_t id) {
    auto r = db::execute(c, "UPDATE products SET active = 0, barcode = NULL WHERE id = ?1", {id});
    if (!r) return fail(r.error());
    return ok();
}

Result<void> set_product_price(db::Connection& c, std::int64_t id, std::int64_t cents) {
    // Only a price below 1 cent is refused; an unknown id updates no row and still succeeds.
    if (cents < 1) return fail(std::string(tr("Invalid price")));
    auto r = db::execute(c, "UPDATE products SET price = ?1 WHERE id = ?2", {cents, id});
    if (!r) return fail(r.error());
    return ok();
}

Result<void> save_categories(db::Connection& c, std::span<const db::Category> list,
                             std::span<const std::int64_t> deleted) {
    // Names are checked before the transaction starts, so one blank name leaves the database
    // untouched.
    for (const db::Category& cat : list)
        if (trim_white_space(cat.name).empty())
            return fail(std::string(tr("Category name is required")));
    return db::with_transaction(c, [&]() -> Result<void> {
        for (const std::int64_t id : deleted) {
            // Products in a deleted category lose their category before the category row is
            // removed.
            if (auto r = db::execute(
                    c, "UPDATE products SET category_id = NULL WHERE category_id = ?1", {id});
                !r)
                return fail(r.error());
            if (auto r = db::execute(c, "DELETE FROM categories WHERE id = ?1", {id}); !r)
                return fail(r.error());
        }
        // Updates run before inserts: a new row may take the id of a row deleted just now,
        // and an entry naming that deleted id must not overwrite the new category.
        for (bool inserts : {false, true}) {
            std::int64_t position = 0;
            for (const db::Category& cat : list) {
                // sort is the entry's position in the whole list, counted on both passes, so
                // updates and inserts keep the page's order: [A (id 3), B (new), C (id 1)] get 0,
                // 1 and 2.
                const std::int64_t sort = position++;
                if ((cat.id == 0) != inserts) continue;
                const std::string name(trim_white_space(cat.name));
                const std::string color = color_hex(cat.color[0], cat.color[1], cat.color[2]);
                auto r =
                    inserts
                        ? db::execute(
                              c, "INSERT INTO categories(name, color, sort) VALUES (?1, ?2, ?3)",
                              {name, color, sort})
                        : db::execute(c,
                                      "UPDATE categories SET name = ?1, color = ?2, sort = ?3 "
                                      "WHERE id = ?4",
                                      {name, color, sort, cat.id});
                if (!r) return fail(r.error());
            }
        }
        return ok();
    });
}

std::string vat_classes_json(const std::vector<db::VatClass>& classes,
                             std::int64_t default_vat_class) {
    // The stored default counts only when a class with that id exists; otherwise the first class
    // is used, or 0 when there are none. Classes 2 and 5 with default 7 give default_id 2.
    std::int64_t default_id = classes.empty() ? 0 : classes.front().id;
    for (const db::VatClass& v : classes)
        if (v.id == default_vat_class) default_id = default_vat_class;
    json::JsonOut o;
    o.begin_object();
    o.key("classes");
    // The classes are already serialised by to_json and go in unchanged through raw.
    o.raw(json::to_json(classes));
    o.key("default_id");
    o.value(default_id);
    o.end_object();
    return std::move(o.out);
}

}  // namespace kestrova
