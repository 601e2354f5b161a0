#include "backoffice/invoices.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "backoffice/document_fields.h"
#include "backoffice/people.h"
#include "core/refresh.h"
#include "db/drafts.h"
#include "db/products.h"
#include "db/row_reader.h"
#include "documents/mail/jobs.h"
#include "documents/mail/transport.h"
#include "fiscal/qr_data.h"
#include "i18n/i18n.h"
#include "i18n/white_space.h"
#include "models/checked.h"
#include "models/dates.h"
#include "platform/crash_points.h"
#include "pos/cart.h"
#include "pos/checkout.h"
#include "pos/fiscal_sale.h"
#include "pos/fiscal_send.h"
#include "pos/sale_output.h"

namespace kestrova {

namespace {

constexpr std::string_view only_drafts_text = "Only drafts can be deleted";
constexpr std::string_view date_format_text = "Date must be in the format YYYY-MM-DD";

// A typed date: blank stays empty, anything else must be a real day (stored trimmed).
Result<void> check_optional_date(std::string& date) {
    const std::string_view trimmed = trim_white_space(date);
    if (trimmed.empty()) {
        date.clear();
        return {};
    }
    auto day = strict_date(trimmed);
    if (!day) return fail(std::string(tr(date_format_text)));
    date = std::move(*day);
    return {};
}

// Σ price × qty of one invoice's lines, saturating: the list's fallback when SQLite cannot
// hold the sum as an integer.
Result<std::int64_t> saturated_lines_sum(db::Connection& c, std::int64_t invoice_id) {
    auto lines = db::query_rows(
        c, "SELECT price, qty FROM invoice_items WHERE invoice_id = ?1", {invoice_id},
        [](const db::Row& r) -> Result<std::pair<std::int64_t, std::int64_t>> {
            auto p = r.get<std::int64_t>(0), q = r.get<std::int64_t>(1);
            if (!p) return fail(p.error());
            if (!q) return fail(q.error());
            return std::pair{*p, *q};
        });
    if (!lines) return fail(lines.error());
    std::int64_t sum = 0;
    for (const auto& [price, qty] : *lines) sum = sat_add(sum, sat_mul(price, qty));
    return sum;
}

std::string payment_method_of_sale(std::string_view header_method) {
    if (header_method == invoice_cash || header_method == invoice_card)
        return std::string(header_method);
    return std::string(invoice_bank_transfer);
}

const Customer* find_buyer(const Core& core, const std::optional<std::int64_t>& id) {
    if (!id) return nullptr;
    for (const Customer& c : core.lookups.customers)
        if (c.id == *id) return c.is_buyer ? &c : nullptr;
    return nullptr;
}

}  // namespace

Result<void> validate_invoice_dates(InvoiceHeader& h, std::chrono::year_month_day today) {
    if (auto r = check_optional_date(h.service_date); !r) return r;
    if (auto r = check_optional_date(h.due_date); !r) return r;
    if (h.payment_method != invoice_cash && h.payment_method != invoice_card &&
        h.payment_method != invoice_bank_transfer)
        h.payment_method = std::string(invoice_bank_transfer);
    h.issue_date = format_ymd(today);
    return {};
}

Result<void> validate_invoice_dates(InvoiceHeader& header) {
    return validate_invoice_dates(header, local_today());
}

InvoiceDoc new_invoice(std::chrono::year_month_day today) {
    InvoiceDoc doc;
    InvoiceHeader& h = doc.header;
    h.id = 0;
    h.status = "draft";
    h.issue_date = format_ymd(today);
    h.service_date = h.issue_date;
    h.due_date = format_ymd(add_days(today, 8));
    h.payment_method = std::string(invoice_bank_transfer);
    return doc;
}

Result<InvoiceLine> invoice_line_from_product(Core& core, std::int64_t product_id) {
    auto found = product_for_line(core.db, product_id);
    if (!found) return fail(found.error());
    const db::Product& p = *found;
    auto l = line_of_product<InvoiceLine>(p);
    l.price = p.price;
    l.vat_rate = product_vat_rate(core.lookups, core.settings, p);
    return l;
}

Result<std::int64_t> save_valid_invoice(db::Connection& c, InvoiceDoc& doc) {
    if (auto v = validate_invoice_dates(doc.header); !v) return fail(v.error());
    return db::save_invoice_draft(c, doc);
}

Result<std::vector<db::InvoiceListEntry>> invoice_list(db::Connection& c) {
    struct Row {
        db::InvoiceListEntry entry;
        db::Value total;
    };
    auto read = [](const db::Row& r) -> Result<Row> {
        Row row;
        db::InvoiceListEntry& e = row.entry;
        db::RowReader in(r);
        in(0, e.id)(1, e.number)(2, e.status)(3, e.issue_date)(4, e.due_date)(5, e.customer_name)(
            6, e.payment_method)(7, row.total)(8, e.sale_id)(9, e.fiscal_status);
        if (!in) return fail(in.error());
        return row;
    };
    auto list_sql = [](std::string_view drafts_total) {
        return std::string(
                   "SELECT i.id, i.number, i.status, i.issue_date, i.due_date,\n"
                   "COALESCE(NULLIF(c.company, ''), c.name, ''), i.payment_method,\n"
                   "COALESCE(s.total, ") +
               std::string(drafts_total) +
               "),\n"
               "i.sale_id, s.fiscal_status\n"
               "FROM invoices i\n"
               "LEFT JOIN customers c ON c.id = i.customer_id\n"
               "LEFT JOIN sales s ON s.id = i.sale_id\n"
               "ORDER BY i.status = 'draft' DESC, i.issue_date DESC, i.id DESC LIMIT ?1";
    };
    auto rows = db::query_rows(c,
                               list_sql("(SELECT COALESCE(SUM(it.price * it.qty), 0) FROM "
                                        "invoice_items it WHERE it.invoice_id = i.id)"),
                               {500}, read);
    if (!rows && rows.error() == "integer overflow") {
        // SQLite's SUM refuses to overflow; list without it and sum those invoices here.
        rows = db::query_rows(c, list_sql("NULL"), {500}, read);
    }
    if (!rows) return fail(rows.error());
    std::vector<db::InvoiceListEntry> out;
    out.reserve(rows->size());
    for (Row& r : *rows) {
        if (const auto* exact = std::get_if<std::int64_t>(&r.total)) {
            r.entry.total = *exact;
        } else {
            // No sum, or one that left the 64-bit range and became a real number.
            auto sum = saturated_lines_sum(c, r.entry.id);
            if (!sum) return fail(sum.error());
            r.entry.total = *sum;
        }
        out.push_back(std::move(r.entry));
    }
    return out;
}

Result<void> delete_invoice_draft(db::Connection& c, std::int64_t id) {
    auto n = db::execute(c, "DELETE FROM invoices WHERE id = ?1 AND status = 'draft'", {id});
    if (!n) return fail(std::string(tr(n.error())));
    if (*n == 0) return fail(std::string(tr(only_drafts_text)));
    return {};
}

std::vector<CartLine> invoice_lines_to_cart_lines(const std::vector<InvoiceLine>& lines) {
    std::vector<CartLine> out;
    out.reserve(lines.size());
    for (const InvoiceLine& l : lines) {
        CartLine c;
        c.name = l.name;
        c.product_id = l.product_id;
        c.price = l.price;
        c.qty = l.qty;
        c.vat_rate = l.vat_rate;
        out.push_back(std::move(c));
    }
    return out;
}

namespace {

// What issuing decided inside its transaction, for the steps after the commit.
struct IssuedSale {
    std::int64_t sale_id = 0;
    SaleOutput output;
    bool fiscal = false;
};

// Steps 3 to 17 of issuing on the saved draft `invoice_id`, inside the caller's transaction:
// the checks in order, then the sale and the invoice's mark in a savepoint of their own, so a
// failure there takes back the sale and its stock changes but not the draft.
Result<IssuedSale> issue_saved_draft(Core& core, std::int64_t invoice_id,
                                     std::chrono::year_month_day today,
                                     std::string_view output_text, std::string_view email) {
    db::Connection& db = core.db;
    const Settings& st = core.settings;
    auto stored = db::load_invoice(db, invoice_id);
    if (!stored) return fail(stored.error());
    const InvoiceDoc& inv = *stored;
    if (inv.header.status != "draft")
        return fail(std::string(tr("This invoice was already issued")));

    const Customer* buyer_found = find_buyer(core, inv.header.customer_id);
    if (!buyer_found) return fail(std::string(tr("Select a customer (buyer) for the invoice")));
    const Customer buyer = clone_customer(*buyer_found);
    if (inv.lines.empty()) return fail(std::string(tr("Add at least one item")));
    for (std::size_t i = 0; i < inv.lines.size(); ++i) {
        if (auto r = check_line_quantity(inv.lines[i].qty, i + 1); !r) return fail(r.error());
    }

    auto output = mail::parse_sale_output(output_text, email);
    if (!output) return fail(output.error());
    if (output->kind == SaleOutput::Kind::email) {
        if (auto cfg = mail::mail_config(st); !cfg) return fail(cfg.error());
    }

    std::optional<Seller> seller;
    if (!core.lookups.sellers.empty()) {
        for (const Seller& s : core.lookups.sellers)
            if (st.current_seller && s.id == *st.current_seller) seller = clone_seller(s);
        if (!seller) return fail(std::string(tr("Select a seller first")));
    }

    const std::string method = payment_method_of_sale(inv.header.payment_method);
    const std::vector<CartLine> lines = invoice_lines_to_cart_lines(inv.lines);
    // Prices and quantities come from the page: a sum that cannot be held is refused rather
    // than stored saturated.
    if (!checked_lines_sum(lines)) return fail(save_sale_error("integer overflow"));
    const CartTotals totals = invoice_totals(lines, st.prices_include_vat);

    std::optional<FiscalData> fiscal;
    if (st.fiscal.enabled && method != invoice_bank_transfer) {
        if (!seller || !seller->tax_number || !fiscal::parse_tax_number(*seller->tax_number))
            return fail(
                std::string(tr("Fiscal verification: the seller needs an 8-digit tax number")));
        auto data = prepare_fiscal_data(core, totals.total);
        if (!data) return fail(data.error());
        fiscal = std::move(*data);
    }

    std::optional<std::string> number;
    if (method == invoice_bank_transfer) {
        auto n = db::next_invoice_number(db, format_ymd(today));
        if (!n) return fail(n.error());
        number = std::move(*n);
    }
    SaleToSave row;
    row.customer_id = buyer.id;
    row.customer_name = customer_display_name(buyer);
    row.totals = totals;
    row.paid = totals.total;
    row.payment_method = method;
    row.prices_incl = st.prices_include_vat;
    row.seller = seller;
    row.fiscal = fiscal;
    row.premise_id = st.fiscal.premise_id;
    row.device_id = st.fiscal.device_id;
    row.preset_number = std::move(number);

    // The sale, its stock changes, the invoice's mark and the count of an output made at once
    // stand or fall together; a failure frees the number again.
    auto sale_tx = db::Transaction::begin(db);
    if (!sale_tx) return fail(save_sale_error(sale_tx.error()));
    auto sale = save_sale(db, lines, row);
    if (!sale) return fail(save_sale_error(sale.error()));
    if (auto r = db::issue_invoice_row(db, inv.header.id, sale->invoice_no, sale->id); !r)
        return fail(r.error());
    if (!fiscal) (void)db::bump_print_count(db, sale->id);  // a failed count changes nothing
    if (auto done = sale_tx->commit(); !done) return fail(save_sale_error(done.error()));
    return IssuedSale{sale->id, std::move(*output), fiscal.has_value()};
}

}  // namespace

Result<InvoiceDoc> issue_invoice(Core& core, const CoreHandle& handle, const ShellHandle& app,
                                 InvoiceDoc doc, std::string_view output_text,
                                 std::string_view email) {
    db::Connection& db = core.db;
    // One day for the whole issue: the invoice's date and the year of its number.
    const std::chrono::year_month_day today = local_today();
    if (auto v = validate_invoice_dates(doc.header, today); !v) return fail(v.error());

    // The page's edits are kept even when a later check refuses the issue: the draft and the
    // issue share one commit (one wait for the disk), and a refusal still commits the draft.
    auto tx = db::Transaction::begin(db);
    if (!tx) return fail(tx.error());
    auto id = db::save_invoice_draft(db, doc);
    if (!id) return fail(id.error());
    auto issued = issue_saved_draft(core, *id, today, output_text, email);
    if (auto done = tx->commit(); !done)
        return fail(issued ? save_sale_error(done.error()) : done.error());
    if (!issued) return fail(issued.error());
    platform::crash_point("invoice issued");

    // Read again now that the invoice points to it: its PDF carries the invoice's dates.
    auto sale = db::load_sale(db, issued->sale_id);
    if (!sale) return fail(sale.error());
    if (issued->fiscal) {
        // Parked before the send starts, so an outcome stored at once still finds it.
        core.fiscal.pending_outputs.insert_or_assign(sale->id, issued->output);
        start_fiscal_send(core, handle, app, sale->id, false);
        queue_toast(core, tr_fmt("Invoice {0} issued · confirming with FURS…", {sale->invoice_no}),
                    true);
    } else {
        queue_toast(core, tr_fmt("Invoice {0} issued", {sale->invoice_no}), true);
        deliver_counted_output(core, handle, app, *sale, issued->output);
    }
    core.changed = true;
    return db::load_invoice(db, *id);
}

}  // namespace kestrova
