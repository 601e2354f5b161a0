/*
 * Builds the sales history list as JSON and outputs a stored sale again as an opened or mailed
 * PDF. Both output commands go through sale_document, which loads the sale, raises its print
 * count, sets the copy mark and writes the PDF. The commands then hand the file to open_sale_pdf
 * or to start_invoice_mail. The loaded flag that sale_document fills lets the mail command tell a
 * load failure from a later one.
 */
#include "pos/sale_history.h"

#include <utility>

#include "core/refresh.h"
#include "db/drafts.h"
#include "documents/mail/address.h"
#include "i18n/i18n.h"
#include "i18n/white_space.h"
#include "json/writer.h"
#include "models/pos_view.h"
#include "pos/mail_jobs.h"
#include "pos/sale_output.h"

namespace kestrova {

namespace {

constexpr std::int64_t sales_list_limit = 500;

// Absent values are written as JSON null, not as an empty string.
void write_optional(json::JsonOut& o, const std::optional<std::string>& v) {
    if (v)
        o.value(*v);
    else
        o.null();
}

void write_entry(json::JsonOut& o, const Sale& s, const Settings& st) {
    o.begin_object();
    o.key("id");
    o.value(s.id);
    o.key("invoice_no");
    o.value(s.invoice_no);
    o.key("created_at");
    o.value(s.created_at);
    o.key("customer_name");
    o.value(s.customer_name);
    o.key("customer_email");
    // Null when the sale has no customer or the customer has no e-mail.
    write_optional(o, s.customer ? s.customer->email : std::nullopt);
    o.key("seller_name");
    // A sale without a seller gets an empty string here rather than null.
    o.value(s.seller_name.value_or(""));
    o.key("method");
    o.value(tr(s.payment_method));
    o.key("total");
    // total carries the currency text and total_raw the plain number, so the page receives both.
    o.value(money_text(st.currency_symbol, s.total));
    o.key("total_raw");
    o.value(s.total);
    o.key("fiscal");
    if (!s.fiscal) {
        o.null();
    } else {
        const db::SaleFiscal& f = *s.fiscal;
        o.begin_object();
        o.key("status");
        o.value(f.status);
        o.key("premise_id");
        o.value(f.premise);
        o.key("device_id");
        o.value(f.device);
        o.key("number");
        o.value(f.number);
        o.key("zoi");
        o.value(f.zoi);
        o.key("eor");
        write_optional(o, f.eor);
        o.key("error");
        write_optional(o, f.error);
        o.end_object();
    }
    o.end_object();
}

// Loads the sale, counts the output and decides the copy mark, then writes the PDF. A sale
// issued from an invoice is never a copy here.
Result<std::pair<Sale, std::filesystem::path>> sale_document(Core& core, std::int64_t id,
                                                             bool& loaded) {
    auto sale = db::load_sale(core.db, id);
    loaded = sale.has_value();
    if (!sale) return fail(sale.error());
    auto before = db::bump_print_count(core.db, id);
    // Example: a count of 0 before the bump gives the original; a count of 2 gives a copy; a
    // failed count also gives a copy.
    sale->is_copy = !sale->invoice && (!before || *before > 0);
    auto path = write_sale_pdf(core, *sale);
    // The count stays raised even when the PDF cannot be written.
    if (!path) return fail(path.error());
    return std::pair{std::move(*sale), std::move(*path)};
}

}  // namespace

Result<std::string> sales_list(Core& core) {
    auto sales = db::load_sale_list(core.db, sales_list_limit);
    if (!sales) return fail(sales.error());
    json::JsonOut o;
    o.begin_array();
    for (const Sale& s : *sales) write_entry(o, s, core.settings);
    o.end_array();
    return std::move(o.out);
}

Result<std::string> sale_pdf_command(Locked& c, std::int64_t id) {
    bool loaded = false;
    auto doc = sale_document(c.core, id, loaded);
    if (!doc) {
        // Every failure, whether in loading or in the PDF, is shown as a toast and answered with
        // null.
        queue_toast(c.core, tr_fmt("Invoice failed: {0}", {doc.error()}), false);
        return std::string("null");
    }
    open_sale_pdf(c.core, c.handle, c.app, std::move(doc->second), {});
    return std::string("null");
}

Result<std::string> sale_email_command(Locked& c, std::int64_t id, std::string to) {
    const std::string address(trim_white_space(to));
    if (!mail::check_address(address)) {
        c.refresh = false;  // refused before anything is loaded or counted
        return fail(std::string(tr("Invalid e-mail address")));
    }
    bool loaded = false;
    auto doc = sale_document(c.core, id, loaded);
    if (!doc) {
        // A sale that could not be loaded returns its error unchanged; a later failure gets the
        // invoice prefix.
        if (!loaded) return fail(doc.error());
        return fail(tr_fmt("Invoice failed: {0}", {doc.error()}));
    }
    start_invoice_mail(c.core, c.handle, c.app, doc->first, doc->second, address);
    return std::string("null");
}

}  // namespace kestrova
