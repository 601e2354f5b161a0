/*
 * Lays out the sale receipt and the test receipt as ESC/POS bytes on a writer from receipt_init.
 * sale_receipt_bytes calls the block helpers in a fixed order, from header to footer, and each
 * appends text with the control sequences around it. A helper that switches alignment, bold or
 * size switches it back before returning, so the next block starts left-aligned in normal text.
 * The copy mark, payment QR, VAT recap and fiscal lines appear only when their data is there.
 */
#include "documents/receipt/receipt_layout.h"

#include <string>

#include "documents/upn/upn_qr.h"
#include "fiscal/qr_data.h"
#include "i18n/i18n.h"
#include "i18n/white_space.h"
#include "models/checked.h"

#ifndef KESTROVA_WEB_HOST
#error "KESTROVA_WEB_HOST (host name of the maker's web service) must be set by the build"
#endif

namespace kestrova::receipt {

namespace {

// Blank means nothing but white space, so a field of spaces is treated like an empty one.
bool blank(std::string_view s) {
    return trim_white_space(s).empty();
}

std::string cat(std::string_view a, std::string_view sep, std::string_view b) {
    std::string s;
    s.reserve(a.size() + sep.size() + b.size());
    s.append(a).append(sep).append(b);
    return s;
}

// Right-aligned in a field of `n` characters.
std::string pad_left(std::string s, std::size_t n) {
    // Counts characters, not bytes, so a multi-byte letter takes one place; text already n or
    // longer comes back unchanged, never cut.
    std::size_t c = char_count(s);
    if (c < n) s.insert(0, n - c, ' ');
    return s;
}

// The shop name is double-size and wrapped so that a long name breaks across lines; the address,
// phone and tax number are each skipped when blank.
void header(ReceiptWriter& w, const Settings& settings) {
    receipt_control(w, esc::align_centre);
    receipt_control(w, esc::bold_on);
    receipt_control(w, esc::double_size);
    receipt_wrapped_text(w, settings.shop_name);
    receipt_control(w, esc::size_normal);
    receipt_control(w, esc::bold_off);
    if (!blank(settings.shop_address)) receipt_wrapped_text(w, settings.shop_address);
    if (!blank(settings.shop_phone)) receipt_write_line(w, cat("Tel:", " ", settings.shop_phone));
    if (!blank(settings.tax_number))
        receipt_write_line(w, tr_fmt("Tax number: {0}", {trim_white_space(settings.tax_number)}));
    receipt_control(w, esc::align_left);
}

void copy_mark(ReceiptWriter& w) {
    receipt_control(w, esc::align_centre);
    receipt_control(w, esc::bold_on);
    receipt_control(w, esc::double_height);
    receipt_control(w, esc::reverse_on);
    receipt_write_line(w, cat(" ", tr("COPY"), " "));
    receipt_control(w, esc::reverse_off);
    receipt_control(w, esc::size_normal);
    receipt_control(w, esc::bold_off);
    receipt_control(w, esc::align_left);
}

void sale_facts(ReceiptWriter& w, const db::Sale& sale) {
    receipt_control(w, esc::bold_on);
    receipt_two_columns(w, tr("Invoice No:"), sale.invoice_no);
    receipt_control(w, esc::bold_off);
    receipt_two_columns(w, tr("Date:"), sale.created_at);
    if (sale.seller_name) receipt_two_columns(w, tr("Seller:"), *sale.seller_name);
    if (sale.customer) {
        const auto& c = *sale.customer;
        // A non-blank company name wins over the person's name.
        const std::string& buyer = c.company && !blank(*c.company) ? *c.company : c.name;
        receipt_wrapped_text(w, cat(tr("Customer:"), " ", buyer));
        if (c.vat_number && !blank(*c.vat_number))
            receipt_write_line(w, tr_fmt("VAT no.: {0}", {*c.vat_number}));
    }
}

// Each item gets its wrapped name, then an indented quantity and price line with the line amount
// and rate on the right. For example, qty 2 at price 150 gives "  2 x " plus format_money(150) on
// the left and format_money(300) on the right.
void items(ReceiptWriter& w, const db::Sale& sale) {
    for (const auto& item : sale.items) {
        receipt_wrapped_text(w, item.name);
        // The rate in a field of 4 ("  22", " 9.5"), so that the amounts of all lines stand in
        // one column.
        receipt_two_columns(w, "  " + std::to_string(item.qty) + " x " + format_money(item.price),
                            format_money(sat_mul(item.price, item.qty)) + " " +
                                pad_left(format_qty(item.vat_rate), 4) + "%");
    }
}

void totals(ReceiptWriter& w, const db::Sale& sale, std::string_view currency) {
    receipt_two_columns(w, tr("Subtotal:"), format_money(sale.subtotal));
    // The discount line appears only for a positive discount; its label carries the percentage
    // only when one is stored.
    if (sale.discount > 0) {
        std::string label = sale.discount_pct
                                ? tr_fmt("Discount ({0}%):", {format_qty(*sale.discount_pct)})
                                : std::string(tr("Discount:"));
        receipt_two_columns(w, label, "-" + format_money(sale.discount));
    }
    receipt_control(w, esc::bold_on);
    receipt_control(w, esc::double_height);
    // The currency code sits on the label, so the amount column stays a bare number.
    receipt_two_columns(w, cat(tr("TOTAL:"), " ", currency), format_money(sale.total));
    receipt_control(w, esc::size_normal);
    receipt_control(w, esc::bold_off);
    // payment_method goes through tr, so the stored method name is also the translation key.
    receipt_two_columns(w, cat(tr("Paid:"), " (", tr(sale.payment_method)) + ")",
                        format_money(sale.paid));
    if (sale.change_due > 0) receipt_two_columns(w, tr("Change:"), format_money(sale.change_due));
}

void payment_block(ReceiptWriter& w, const Settings& settings, const std::string& upn) {
    receipt_rule_line(w, '-');
    receipt_control(w, esc::align_centre);
    receipt_control(w, esc::bold_on);
    receipt_write_line(w, tr("Scan and pay"));
    receipt_control(w, esc::bold_off);
    if (!blank(settings.iban))
        receipt_write_line(w, cat("IBAN:", " ", trim_white_space(settings.iban)));
    // Modules of 5 dots when the line holds more than 32 characters, else 4.
    receipt_qr(w, upn, w.width > 32 ? 5 : 4);
    receipt_feed(w, 1);
    receipt_control(w, esc::align_left);
}

void vat_block(ReceiptWriter& w, const db::Sale& sale, const std::vector<VatRecapLine>& rows) {
    // No rows, or rows whose VAT sum differs from sale.vat, print no recap at all. For example,
    // rows of 220 and 95 against a stored 315 print, but against 316 they do not.
    if (rows.empty()) return;
    std::int64_t sum = 0;
    for (const auto& r : rows) sum = sat_add(sum, r.vat);
    // A stored VAT that disagrees with the items would print a recap that does not add up.
    if (sum != sale.vat) return;
    receipt_rule_line(w, '-');
    receipt_two_columns(w, cat(tr("RATE"), " / ", tr("BASE")), tr("VAT"));
    for (const auto& r : rows)
        receipt_two_columns(w, pad_left(format_qty(r.rate), 5) + "%  " + format_money(r.base),
                            format_money(r.vat));
}

void fiscal_block(ReceiptWriter& w, const db::Sale& sale, const Settings& settings) {
    // Only called when sale.fiscal is set, so the dereference holds.
    const auto& f = *sale.fiscal;
    receipt_rule_line(w, '-');
    receipt_write_line(w, cat("ZOI:", " ", f.zoi));
    receipt_write_line(
        w, cat("EOR:", " ", f.eor ? std::string_view(*f.eor) : tr("(not yet confirmed)")));
    auto tax = fiscal::parse_tax_number(settings.fiscal.tax_number);
    // Without a tax number that parses, the ZOI and EOR lines stay but the QR code is left out.
    if (!tax) return;
    receipt_control(w, esc::align_centre);
    receipt_feed(w, 1);
    receipt_qr(w, fiscal::fiscal_qr_data(f.zoi, *tax, sale.created_at), 6);
    receipt_feed(w, 1);
    receipt_control(w, esc::align_left);
}

void footer_and_end(ReceiptWriter& w, const Settings& settings) {
    if (!blank(settings.invoice_footer)) {
        receipt_rule_line(w, '-');
        receipt_control(w, esc::align_centre);
        receipt_wrapped_text(w, settings.invoice_footer);
        receipt_control(w, esc::align_left);
    }
    receipt_feed(w, 4);
    if (settings.receipt_cut) receipt_control(w, esc::cut);
}

}  // namespace

Bytes sale_receipt_bytes(const db::Sale& sale, const Settings& settings,
                         const SaleReceiptInputs& inputs) {
    ReceiptWriter w = receipt_init(settings);
    std::string_view code = trim_white_space(settings.currency_code);
    // Trimmed first, so a code of only spaces also falls back to EUR.
    std::string_view currency = code.empty() ? std::string_view("EUR") : code;

    header(w, settings);
    receipt_rule_line(w, '=');
    if (sale.is_copy) copy_mark(w);
    sale_facts(w, sale);
    receipt_rule_line(w, '-');
    items(w, sale);
    receipt_rule_line(w, '-');
    totals(w, sale, currency);
    // upn_qr_data gives nothing for sales not paid by bank transfer or without a usable IBAN, so
    // the payment block appears only when a scan can pay.
    if (auto upn = documents::upn_qr_data(sale, settings)) payment_block(w, settings, *upn);
    vat_block(w, sale, inputs.vat_recap);
    if (sale.fiscal) fiscal_block(w, sale, settings);
    footer_and_end(w, settings);
    return std::move(w.bytes);
}

std::string_view test_receipt_qr_text() {
    // Literal concatenation with the build's host macro; the #error above stops the build when it
    // is undefined.
    return "https://" KESTROVA_WEB_HOST "/";
}

Bytes test_receipt_bytes(const Settings& settings) {
    ReceiptWriter w = receipt_init(settings);
    receipt_control(w, esc::align_centre);
    receipt_control(w, esc::bold_on);
    receipt_control(w, esc::double_size);
    receipt_write_line(w, "Kestrova");
    receipt_control(w, esc::size_normal);
    receipt_control(w, esc::bold_off);
    receipt_write_line(w, tr("Test print"));
    receipt_rule_line(w, '=');
    receipt_control(w, esc::align_left);
    receipt_two_columns(
        w, tr("Paper width"),
        std::to_string(settings.receipt_width) + " mm / " + std::to_string(w.width) + " chars");
    receipt_two_columns(w, tr("Code page"), settings.receipt_codepage);
    // Letters outside ASCII show whether the chosen code table prints them; with "ascii" they come
    // out as the writer's fall-backs.
    receipt_write_line(w, "ČčŠšŽž ĆćĐđ – 1.234,56 €");
    receipt_rule_line(w, '-');
    receipt_control(w, esc::align_centre);
    receipt_qr(w, test_receipt_qr_text(), 6);
    receipt_control(w, esc::align_left);
    receipt_feed(w, 4);
    if (settings.receipt_cut) receipt_control(w, esc::cut);
    return std::move(w.bytes);
}

}  // namespace kestrova::receipt
