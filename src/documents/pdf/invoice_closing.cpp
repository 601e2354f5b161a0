// The blocks after the item table of the sale document: totals, VAT recap, fiscal verification,
// payment instructions with the UPN code, note and footer.
#include <algorithm>

#include "documents/pdf/invoice_layout.h"
#include "documents/pdf/pdf_text.h"
#include "documents/pdf/qr_code.h"
#include "documents/upn/upn_qr.h"
#include "fiscal/qr_data.h"
#include "i18n/i18n.h"
#include "i18n/white_space.h"
#include "models/checked.h"

namespace kestrova::pdf::invoice {

namespace {

// ISO/IEC 8859-2, the character set of the UPN payment order.
constexpr unsigned kEciLatin2 = 4;
// Passed to qr_encode_eci for the UPN code; when that gives nothing, qr_encode_auto encodes the
// same data instead.
constexpr int kUpnVersion = 15;

// Left-aligned at 18 mm; checks for need mm of room before drawing and moves down by step mm
// after.
void line(PdfFrame& f, HPDF_Font font, float size, float need, float step, std::string_view text) {
    pdf_ensure_room(f, need);
    pdf_draw_text(f, font, size, 18.0f, f.y, text);
    f.y -= step;
}

// Rows are collected first and then drawn as 61-character labels and 22-character right-aligned
// values, so the values line up on the right. Discount appears only for a positive discount, VAT
// only when prices exclude it, Paid for every sale but a bank-transfer invoice, and Change only
// when positive.
void draw_totals(PdfFrame& f, const db::Sale& sale, std::string_view currency) {
    struct Row {
        std::string label;
        std::string value;
        bool bold = false;
    };
    std::vector<Row> rows;
    rows.push_back({std::string(tr("Subtotal:")), amount(currency, sale.subtotal)});
    if (sale.discount > 0) {
        std::string label = sale.discount_pct
                                ? tr_fmt("Discount ({0}%):", {format_qty(*sale.discount_pct)})
                                : std::string(tr("Discount:"));
        std::string value = "-";  // the minus sign directly before the currency code
        value += amount(currency, sale.discount);
        rows.push_back({std::move(label), std::move(value)});
    }
    if (!sale.prices_incl) rows.push_back({std::string(tr("VAT:")), amount(currency, sale.vat)});
    rows.push_back({std::string(tr("TOTAL:")), amount(currency, sale.total), true});
    if (!(sale.invoice && sale.payment_method == kBankTransfer))
        rows.push_back({std::string(tr("Paid:")), amount(currency, sale.paid)});
    if (sale.change_due > 0)
        rows.push_back({std::string(tr("Change:")), amount(currency, sale.change_due)});
    for (const Row& r : rows)
        line(f, r.bold ? f.font_mono_bold : f.font_mono, 10.0f, 5.5f, 5.5f,
             pad_right(r.label, 61) + pad_right(r.value, 22));
}

// Recap lines of 1800 and 500 VAT pass against a stored 2300. Against 2299 the whole block,
// heading included, is left out, and so is an empty recap.
void draw_vat_recap(PdfFrame& f, const SalePdfInput& in) {
    const db::Sale& sale = in.sale;
    std::int64_t vat_sum = 0;
    for (const VatRecapLine& r : in.vat_recap) vat_sum = sat_add(vat_sum, r.vat);
    // A recap that does not add up to the stored VAT would contradict the totals above it.
    if (in.vat_recap.empty() || vat_sum != sale.vat) return;
    f.y -= 4.0f;
    // Room for the heading, the column row, each rate and the closing note, 6 mm each, so the
    // block stays on one page even though each line steps only 5 mm.
    pdf_ensure_room(f, static_cast<float>(in.vat_recap.size() + 3) * 6.0f);
    line(f, f.font_mono_bold, 10.0f, 5.0f, 5.0f, tr("VAT RECAP"));
    line(f, f.font_mono_bold, 10.0f, 5.0f, 5.0f,
         pad_left(tr("RATE"), 12) + pad_right(tr("BASE"), 22) + pad_right(tr("VAT"), 22) +
             pad_right(tr("AMOUNT"), 22));
    // The last column is base plus VAT of the rate.
    for (const VatRecapLine& r : in.vat_recap)
        line(f, f.font_mono, 10.0f, 5.0f, 5.0f,
             pad_left(format_qty(r.rate) + "%", 12) + pad_right(format_money(r.base), 22) +
                 pad_right(format_money(r.vat), 22) +
                 pad_right(format_money(sat_add(r.base, r.vat)), 22));
    // Printed only on receipts whose prices include VAT.
    if (!sale.invoice && sale.prices_incl)
        line(f, f.font_regular, 9.0f, 5.0f, 5.0f, tr("Prices include VAT."));
}

// Only for sales with fiscal data. The text lines go down the left while the QR code is drawn at x
// 160 mm, placed from top. The cursor ends at least 30 mm below top, however many text lines were
// drawn.
void draw_fiscal_block(PdfFrame& f, const SalePdfInput& in) {
    const db::Sale& sale = in.sale;
    if (!sale.fiscal) return;
    const db::SaleFiscal& fiscal = *sale.fiscal;
    f.y -= 6.0f;
    // 36 mm is more than the 30 mm the block reserves, so its text and code start on the same
    // page.
    pdf_ensure_room(f, 36.0f);
    const float top = f.y;
    line(f, f.font_bold, 10.0f, 5.5f, 5.5f, tr("Fiscal verification"));
    line(f, f.font_mono, 9.0f, 4.5f, 4.5f, std::string(tr("Invoice No:")) + " " + sale.invoice_no);
    line(f, f.font_mono, 9.0f, 4.5f, 4.5f, "ZOI: " + fiscal.zoi);
    line(f, f.font_mono, 9.0f, 4.5f, 4.5f,
         "EOR: " +
             std::string(fiscal.eor ? std::string_view(*fiscal.eor) : tr("(not yet confirmed)")));
    // The QR digits and the code appear only when the settings' tax number parses; otherwise the
    // block has only the number, ZOI and EOR lines.
    if (const auto tax = fiscal::parse_tax_number(in.settings.fiscal.tax_number)) {
        const std::string digits = fiscal::fiscal_qr_data(fiscal.zoi, *tax, sale.created_at);
        line(f, f.font_mono, 7.0f, 4.0f, 4.0f, digits);
        if (const auto code = qr_encode_auto(digits))
            pdf_draw_qr(f, *code, 160.0f, top - 26.0f, 30.0f);
    }
    f.y = std::min(f.y, top - 30.0f);
}

void draw_payment_block(PdfFrame& f, const SalePdfInput& in) {
    const db::Sale& sale = in.sale;
    const std::string_view iban = trim_white_space(in.settings.iban);
    // Only for bank transfer, and then only for an invoice or when an IBAN is set. Without UPN
    // data there is no code, and the block needs less room.
    if (sale.payment_method != kBankTransfer || !(sale.invoice || !iban.empty())) return;
    std::optional<QrCode> code;
    if (const auto upn = documents::upn_qr_data(sale, in.settings)) {
        code = qr_encode_eci(*upn, kEciLatin2, kUpnVersion);
        if (!code) code = qr_encode_auto(*upn);
    }
    // 48 mm with a code and 24 without, so that the block does not split across pages.
    pdf_ensure_room(f, code ? 48.0f : 24.0f);
    const float top = f.y;
    line(f, f.font_bold, 10.0f, 5.0f, 5.0f, tr("Please pay to:"));
    if (!iban.empty()) pdf_text_line(f, "IBAN: " + std::string(iban), f.font_regular);
    line(f, f.font_regular, 10.0f, 5.0f, 5.0f,
         std::string(tr("Reference:")) + " " + documents::payment_reference(sale));
    if (code) {
        // The caption and code are placed from top beside the text lines. The cursor then goes at
        // least 42 mm below top, plus a 3 mm gap.
        pdf_draw_text(f, f.font_bold, 10.0f, 156.0f, top, tr("Scan and pay"));
        pdf_draw_qr(f, *code, 154.0f, top - 39.0f, 36.0f);
        f.y = std::min(f.y, top - 42.0f) - 3.0f;
    } else {
        f.y -= 3.0f;
    }
}

// Only for invoices whose note is not blank. The note is split at each \n, a \r before it is
// dropped, and each piece is wrapped to 90 characters. A blank piece still prints one empty line,
// because wrap_text always returns at least one. A final \n adds nothing.
void draw_note(PdfFrame& f, const db::Sale& sale) {
    if (!sale.invoice || trim_white_space(sale.invoice->note).empty()) return;
    std::string_view rest = sale.invoice->note;
    while (!rest.empty()) {
        const std::size_t cut = rest.find('\n');
        std::string_view piece = rest.substr(0, cut);
        if (cut != std::string_view::npos && piece.ends_with('\r')) piece.remove_suffix(1);
        for (const std::string& l : wrap_text(pdf_text(piece), 90))
            line(f, f.font_regular, 10.0f, 5.0f, 5.0f, l);
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    f.y -= 3.0f;
}

}  // namespace

// Each block starts where the previous one left the cursor. The footer is drawn as one unwrapped
// line.
void draw_closing_blocks(PdfFrame& frame, const SalePdfInput& input, std::string_view currency) {
    draw_totals(frame, input.sale, currency);
    draw_vat_recap(frame, input);
    draw_fiscal_block(frame, input);
    frame.y -= 8.0f;
    draw_payment_block(frame, input);
    draw_note(frame, input.sale);
    if (!trim_white_space(input.settings.invoice_footer).empty())
        line(frame, frame.font_regular, 11.0f, 6.0f, 6.0f, input.settings.invoice_footer);
}

}  // namespace kestrova::pdf::invoice
