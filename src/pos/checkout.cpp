/*
 * Stores a completed sale and finishes the checkout. complete_sale runs the payment dialog's
 * checks in order (cart, output, mail settings, payment, seller, fiscal data), then opens a
 * transaction in which save_sale writes the sale row, its items and the stock changes through
 * store_rows and, when there is no fiscal data, counts the output. After the commit it either
 * parks the output and starts the fiscal send, or delivers the output at once, and then empties
 * the cart state. A failed check returns a refusal before the transaction is opened.
 */
#include "pos/checkout.h"

#include <cstdio>
#include <ctime>
#include <utility>

#include "core/refresh.h"
#include "db/drafts.h"
#include "documents/mail/jobs.h"
#include "documents/mail/transport.h"
#include "fiscal/qr_data.h"
#include "fiscal/zoi.h"
#include "i18n/i18n.h"
#include "i18n/white_space.h"
#include "models/checked.h"
#include "platform/crash_points.h"
#include "pos/amount.h"
#include "pos/fiscal_sale.h"
#include "pos/fiscal_send.h"
#include "pos/sale_output.h"

namespace kestrova {

namespace {

// Payment method names as stored in the sale row; any method other than card or bank transfer is
// stored as cash.
constexpr std::string_view kCash = "Cash";
constexpr std::string_view kCard = "Card / POS";
constexpr std::string_view kBankTransfer = "Bank Transfer";

// "premise-device-n", the running receipt number's template.
std::string receipt_number(std::string_view premise, std::string_view device, std::int64_t n) {
    // Example: premise "P1", device "K2" and n 7 give "P1-K2-7".
    std::string out(premise);
    out += '-';
    out += device;
    out += '-';
    out += std::to_string(n);
    return out;
}

// The receipt number and created_at of a new sale, by the first rule that applies.
Result<std::pair<std::string, std::string>> number_and_time(db::Connection& c, std::int64_t id,
                                                            const SaleToSave& sale,
                                                            std::time_t now) {
    const std::string now_text = fiscal::local_time_text(now, "%Y-%m-%d %H:%M:%S");
    // Fiscal data wins: its own number and issue time are used, so the stored sale matches what is
    // sent. Next comes an invoice's preset number, then the running counter when both IDs are
    // non-blank after trimming.
    if (sale.fiscal)
        return std::pair{
            receipt_number(sale.fiscal->premise_id, sale.fiscal->device_id, sale.fiscal->number),
            sale.fiscal->issue_time};
    if (sale.preset_number) return std::pair{*sale.preset_number, now_text};
    const std::string_view premise = trim_white_space(sale.premise_id);
    const std::string_view device = trim_white_space(sale.device_id);
    if (!premise.empty() && !device.empty()) {
        auto n = db::next_receipt_number(c, premise, device);
        if (!n) return fail(n.error());
        return std::pair{receipt_number(premise, device, *n), now_text};
    }
    // Fallback when no IDs are set: "INV-", the local day as eight digits, then the id padded to
    // at least five digits. Example: id 42 gives the suffix 00042, while id 123456 stays 123456.
    char digits[24];
    std::snprintf(digits, sizeof digits, "%05lld", static_cast<long long>(id));
    return std::pair{"INV-" + fiscal::local_time_text(now, "%Y%m%d") + "-" + digits, now_text};
}

// Lowers a product's stock by `qty`, refusing a result that no integer column can hold.
Result<void> lower_stock(db::Connection& c, std::int64_t product_id, std::int64_t qty) {
    // The stock is read as a raw value; only an integer stock is checked for overflow before the
    // update runs.
    auto stock = db::query_row(c, "SELECT stock FROM products WHERE id = ?1", {product_id},
                               [](const db::Row& r) { return r.get<db::Value>(0); });
    if (!stock) {
        if (stock.error() == db::no_rows_text) return ok();  // a deleted product keeps no stock
        return fail(stock.error());
    }
    if (const auto* held = std::get_if<std::int64_t>(&*stock)) {
        std::int64_t left;
        // An overflowing result fails the whole enclosing transaction, so no part of the sale is
        // kept.
        if (__builtin_sub_overflow(*held, qty, &left)) return fail("integer overflow");
    }
    auto r =
        db::execute(c, "UPDATE products SET stock = stock - ?1 WHERE id = ?2", {qty, product_id});
    if (!r) return fail(r.error());
    return ok();
}

Result<std::int64_t> store_rows(db::Connection& c, std::span<const CartLine> lines,
                                const SaleToSave& sale) {
    const std::time_t now = std::time(nullptr);
    // The new id is one past the largest id, computed inside the transaction so that the fallback
    // number can use it before the row exists.
    auto max_id = db::query_value<std::int64_t>(c, "SELECT COALESCE(MAX(id), 0) FROM sales");
    if (!max_id) return fail(max_id.error());
    const auto id = checked_add(*max_id, 1);
    if (!id) return fail("integer overflow");
    auto numbered = number_and_time(c, *id, sale, now);
    if (!numbered) return fail(numbered.error());
    const auto& [invoice_no, created_at] = *numbered;

    const CartTotals& t = sale.totals;
    // Change is only what was paid above the total and is never negative. Example: paid 2000 with
    // a total of 1999 gives change 1.
    const std::int64_t change = sale.paid > t.total ? sat_sub(sale.paid, t.total) : 0;
    std::optional<std::int64_t> seller_id;
    std::optional<std::string> seller_name;
    std::optional<std::string> seller_tax;
    if (sale.seller) {
        seller_id = sale.seller->id;
        seller_name = seller_full_name(sale.seller->first_name, sale.seller->last_name);
        seller_tax = sale.seller->tax_number;
    }
    // The percentage is stored only when it actually produced a discount.
    const std::optional<double> pct =
        sale.discount_pct && t.discount > 0 ? sale.discount_pct : std::nullopt;
    const FiscalData* f = sale.fiscal ? &*sale.fiscal : nullptr;
    // The order of these values matches ?1 to ?22 of the insert below; moving one shifts every
    // later column.
    const db::Param row[] = {*id,
                             invoice_no,
                             sale.customer_id,
                             sale.customer_name,
                             t.subtotal,
                             t.discount,
                             t.vat,
                             t.total,
                             sale.paid,
                             change,
                             sale.payment_method,
                             created_at,
                             sale.prices_incl ? 1 : 0,
                             seller_id,
                             seller_name,
                             seller_tax,
                             pct,
                             f ? db::Param("pending") : db::Param(nullptr),
                             f ? db::Param(f->premise_id) : db::Param(nullptr),
                             f ? db::Param(f->device_id) : db::Param(nullptr),
                             f ? db::Param(f->number) : db::Param(nullptr),
                             f ? db::Param(f->zoi) : db::Param(nullptr)};
    auto inserted = db::execute(
        c,
        "INSERT INTO sales(id, invoice_no, customer_id, customer_name, subtotal, discount, vat, "
        "total, paid, change_due, payment_method, created_at, prices_incl, seller_id, seller_name, "
        "seller_tax, discount_pct, fiscal_status, fiscal_premise, fiscal_device, fiscal_number, "
        "zoi) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, "
        "?18, ?19, ?20, ?21, ?22)",
        db::Params(row));
    if (!inserted) return fail(inserted.error());
    // The send follows the commit; the number counts as sent from here on.
    if (f) {
        // Recorded before the items are written, inside the same transaction, so a later failure
        // rolls this record back too.
        if (auto r = db::record_fiscal_number_sent(c, f->premise_id, f->device_id, f->production,
                                                   f->number);
            !r)
            return fail(r.error());
    }

    // Prepared once and run for each line.
    auto item = db::prepare(c,
                            "INSERT INTO sale_items(sale_id, product_id, name, price, qty, "
                            "subtotal, vat_rate) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if (!item) return fail(item.error());
    for (const CartLine& l : lines) {
        // Each item's subtotal is its price times its quantity, computed again here with an
        // overflow check.
        const auto amount = checked_mul(l.price, l.qty);
        if (!amount) return fail("integer overflow");
        if (auto r = item->run({*id, l.product_id, l.name, l.price, l.qty, *amount, l.vat_rate});
            !r)
            return fail(r.error());
        // Stock is lowered as each line is written, so a product on two lines is lowered twice.
        if (auto r = lower_stock(c, l.product_id, l.qty); !r) return fail(r.error());
    }
    return *id;
}

// The cash paid, or the refusal text.
Result<std::int64_t> cash_paid(const Settings& settings, std::string_view tendered,
                               std::int64_t total) {
    // An empty tendered field means exact payment of the total.
    if (trim_white_space(tendered).empty()) return total;
    const auto amount = parse_amount(tendered);
    if (!amount) return fail(std::string(tr("Invalid amount tendered")));
    // Example: "20,00" reads as 20.0, which gives 2000 cents; a total of 1999 is accepted, a total
    // of 2001 is refused.
    const std::int64_t paid = round_cents(*amount * 100.0);
    if (paid < total)
        return fail(tr_fmt("Amount tendered is less than total ({0})",
                           {money_text(settings.currency_symbol, total)}));
    return paid;
}

}  // namespace

Result<Sale> save_sale(db::Connection& c, std::span<const CartLine> lines, const SaleToSave& sale) {
    // Empty lines are refused before any transaction is opened.
    if (lines.empty()) return fail("Cart is empty");
    // with_transaction wraps store_rows, so a failure anywhere leaves no sale row, items or stock
    // change behind.
    auto id = db::with_transaction(c, [&] { return store_rows(c, lines, sale); });
    if (!id) return fail(id.error());
    // The result is read back from the database instead of being built from the inputs.
    return db::load_sale(c, *id);
}

std::string save_sale_error(std::string_view error) {
    return tr_fmt("Could not save sale: {0}", {error});
}

SaleResult complete_sale(Locked& c, std::string_view method, std::string_view tendered,
                         std::string_view output_text, std::string_view email) {
    Core& core = c.core;
    const Settings& st = core.settings;
    if (core.pos.cart.empty()) return sale_refused(std::string(tr("Cart is empty")));
    auto output = mail::parse_sale_output(output_text, email);
    if (!output) return sale_refused(output.error());
    // An e-mail output is checked against the mail settings before anything is stored, so a
    // missing mail setup refuses the sale at this point.
    if (output->kind == SaleOutput::Kind::email) {
        if (auto cfg = mail::mail_config(st); !cfg) return sale_refused(cfg.error());
    }
    // Totals are computed once, then used for the cash check, the fiscal data and the stored row.
    const CartTotals totals = totals_of(core.pos.cart, core.pos.discount_pct,
                                        core.pos.discount_cents, st.prices_include_vat);

    std::int64_t paid = totals.total;
    std::string stored_method;
    // Card and bank transfer count as paid in full; anything else, including unknown text, is
    // handled as cash with the tendered amount.
    if (method == kBankTransfer || method == kCard) {
        stored_method = std::string(method);
    } else {
        stored_method = std::string(kCash);
        auto cash = cash_paid(st, tendered, totals.total);
        if (!cash) return sale_refused(cash.error());
        paid = *cash;
    }

    std::optional<Seller> seller;
    // A seller is required only when sellers exist; the last one whose id matches the current
    // seller is used.
    if (!core.lookups.sellers.empty()) {
        for (const Seller& s : core.lookups.sellers)
            if (st.current_seller && s.id == *st.current_seller) seller = s;
        if (!seller) return sale_refused(std::string(tr("Select a seller first")), true);
    }

    std::optional<FiscalData> fiscal;
    if (st.fiscal.enabled) {
        // Fiscal verification needs a seller whose tax number parse_tax_number accepts, so it
        // always refuses when no sellers are configured.
        if (!seller || !seller->tax_number || !fiscal::parse_tax_number(*seller->tax_number))
            return sale_refused(
                std::string(tr("Fiscal verification: the seller needs an 8-digit tax number")));
        auto data = prepare_fiscal_data(core, totals.total);
        if (!data) return sale_refused(data.error());
        fiscal = std::move(*data);
    }

    SaleToSave row;
    row.customer_id = core.pos.customer_id;
    row.customer_name = walk_in_label(core.settings.walk_in_name);
    // The walk-in label stays when the chosen customer is not among the loaded customers.
    if (core.pos.customer_id) {
        for (const Customer& cu : core.lookups.customers)
            if (cu.id == *core.pos.customer_id) row.customer_name = cu.name;
    }
    row.totals = totals;
    row.paid = paid;
    row.payment_method = std::move(stored_method);
    row.prices_incl = core.settings.prices_include_vat;
    row.seller = seller;
    row.discount_pct = core.pos.discount_pct;
    row.fiscal = fiscal;
    row.premise_id = core.settings.fiscal.premise_id;
    row.device_id = core.settings.fiscal.device_id;

    // The sale and the count of its output (made at once without fiscal data) are one commit.
    auto tx = db::Transaction::begin(core.db);
    // The outer transaction makes save_sale's savepoint and the print count one commit; an early
    // return here leaves it uncommitted.
    if (!tx) return sale_refused(save_sale_error(tx.error()));
    auto sale = save_sale(core.db, core.pos.cart, row);
    if (!sale) return sale_refused(save_sale_error(sale.error()));
    if (!fiscal) (void)db::bump_print_count(core.db, sale->id);  // a failed count changes nothing
    if (auto done = tx->commit(); !done) return sale_refused(save_sale_error(done.error()));
    // At this point the sale is committed but its output has not yet been produced.
    platform::crash_point("sale stored");

    if (fiscal) {
        // Parked before the send starts, so an outcome stored at once still finds it.
        core.fiscal.pending_outputs.insert_or_assign(sale->id, *output);
        start_fiscal_send(core, c.handle, c.app, sale->id, false);
        queue_toast(core, tr_fmt("Sale {0} completed · confirming with FURS…", {sale->invoice_no}),
                    true);
    } else {
        // Without fiscal data the output is produced now; its count was already stored with the
        // sale.
        deliver_counted_output(core, c.handle, c.app, *sale, *output);
    }

    // Cart, discounts, customer and the dialog are reset only after a successful commit, so every
    // refusal above leaves them as they were.
    core.pos.last_sale_at = std::chrono::steady_clock::now();
    core.pos.last_sale = std::move(*sale);
    core.pos.cart.clear();
    core.pos.discount_cents = 0;
    core.pos.discount_pct.reset();
    core.pos.customer_id.reset();
    core.pos.payment_open = false;
    core.changed = true;
    return sale_completed();
}

}  // namespace kestrova
