/*
 * Draws the A4 sale document and returns it as bytes or saves it as a file. draw_invoice makes the
 * frame, then draws the title and copy mark, the logo, the seller block, the facts and buyer
 * columns side by side, the item table, and the closing blocks from invoice_closing, all moving
 * the shared cursor f.y. amount, pad_left and pad_right are defined here for both parts; the
 * padding counts characters of converted text, so columns line up only in Courier.
 * render_invoice_pdf checks the invoice number, creates the folder and saves; invoice_pdf_bytes
 * touches the file system only to read the logo.
 */
#include "documents/pdf/invoice_pdf.h"

#include <algorithm>

#include "documents/pdf/invoice_layout.h"
#include "documents/pdf/pdf_text.h"
#include "i18n/i18n.h"
#include "i18n/white_space.h"
#include "models/checked.h"
#include "platform/files.h"

namespace kestrova::pdf {

namespace invoice {

std::string amount(std::string_view currency, std::int64_t cents) {
    return std::string(currency) + " " + format_money(cents);
}

// Width counts bytes of pdf_text's output, one per printed character: "VAT" at 6 gives "VAT" and
// three spaces.
std::string pad_left(std::string_view text, std::size_t width) {
    std::string s = pdf_text(text);
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

// "12" at 6 gives four spaces and "12"; a 7-character text stays 7 long and makes its row wider.
std::string pad_right(std::string_view text, std::size_t width) {
    std::string s = pdf_text(text);
    if (s.size() < width) s.insert(0, width - s.size(), ' ');
    return s;
}

}  // namespace invoice

namespace {

using invoice::pad_left;
using invoice::pad_right;

// Portrait A4 in mm; kTop is the cursor on every fresh page.
constexpr float kWidth = 210.0f;
constexpr float kHeight = 297.0f;
constexpr float kTop = 278.0f;

// A line with its own room check: ensure `height`, draw at the cursor, step down by `height`.
void line(PdfFrame& f, HPDF_Font font, float size, float x, float height, std::string_view text) {
    pdf_ensure_room(f, height);
    pdf_draw_text(f, font, size, x, f.y, text);
    f.y -= height;
}

// The folder `invoices` lives in the data folder, which holds the logo.
std::filesystem::path data_folder_of(const std::filesystem::path& folder) {
    // data/invoices/ first loses its trailing separator, so it gives data, the same as
    // data/invoices.
    std::filesystem::path f = folder;
    if (!f.has_filename()) f = f.parent_path();
    return f.parent_path();
}

void draw_title_and_copy_mark(PdfFrame& f, const db::Sale& sale) {
    // The title stands at a fixed 278 mm, whatever the cursor.
    pdf_draw_text(f, f.font_bold, 26.0f, 145.0f, 278.0f, tr("INVOICE"));
    if (!sale.is_copy) return;
    const std::string t = pdf_text(tr("COPY"));
    // Every character of a 14-pt text estimated at 0.62 of its size.
    const float w = static_cast<float>(t.size()) * 14.0f * 0.62f * kMmPerPt;
    // "COPY" is estimated at 4 x 14 x 0.62 x 0.3528, about 12.25 mm, so the black box runs from
    // 143 to about 159.25 mm, 2 mm either side of the text that starts at 145 mm.
    pdf_set_fill(f, 0.0f, 0.0f, 0.0f);
    const PdfQuad box = {PdfPoint{143.0f, 264.0f}, PdfPoint{147.0f + w, 264.0f},
                         PdfPoint{147.0f + w, 272.1392f}, PdfPoint{143.0f, 272.1392f}};
    pdf_fill_polygon(f, std::span(&box, 1));
    // White text on the black box. The fill returns to black right after, since PDF text is
    // painted in the current fill colour and later text would otherwise be white.
    pdf_set_fill(f, 1.0f, 1.0f, 1.0f);
    pdf_draw_text(f, f.font_bold, 14.0f, 145.0f, 266.0f, t);
    pdf_set_fill(f, 0.0f, 0.0f, 0.0f);
}

void draw_seller_block(PdfFrame& f, const Settings& s) {
    // Each line checks for room itself. A blank address, phone or tax number is skipped, and a 6
    // mm gap follows.
    line(f, f.font_bold, 20.0f, 18.0f, 8.0f, s.shop_name);
    if (!trim_white_space(s.shop_address).empty())
        line(f, f.font_regular, 10.0f, 18.0f, 5.0f, s.shop_address);
    if (!trim_white_space(s.shop_phone).empty())
        line(f, f.font_regular, 10.0f, 18.0f, 5.0f, "Tel: " + s.shop_phone);
    const std::string_view tax = trim_white_space(s.tax_number);
    if (!tax.empty()) line(f, f.font_regular, 10.0f, 18.0f, 5.0f, tr_fmt("Tax number: {0}", {tax}));
    f.y -= 6.0f;
}

// Label and value rows at the left; never split across pages. Returns the cursor below them.
float draw_facts(PdfFrame& f, const db::Sale& sale, const Settings& s, float y0) {
    // The labels are untranslated keys, translated only when drawn. Invoices add the service and
    // due dates and VAT number when set; receipts add the seller's name and tax number when
    // present.
    std::vector<std::pair<std::string_view, std::string>> rows;
    rows.emplace_back("Invoice No:", sale.invoice_no);
    rows.emplace_back("Date:", sale.created_at);
    rows.emplace_back("Payment:", std::string(tr(sale.payment_method)));
    if (sale.invoice) {
        if (!sale.invoice->service_date.empty())
            rows.emplace_back("Service date:", sale.invoice->service_date);
        if (!sale.invoice->due_date.empty()) rows.emplace_back("Due date:", sale.invoice->due_date);
        const std::string_view tax = trim_white_space(s.tax_number);
        if (!tax.empty()) rows.emplace_back("VAT no.:", std::string(tax));
    } else {
        if (sale.seller_name) rows.emplace_back("Seller:", *sale.seller_name);
        if (sale.seller_tax) rows.emplace_back("Seller tax no.:", *sale.seller_tax);
    }
    float y = y0;
    for (const auto& [label, value] : rows) {
        pdf_draw_text(f, f.font_bold, 10.0f, 18.0f, y, tr(label));
        pdf_draw_text(f, f.font_regular, 10.0f, 60.0f, y, value);
        y -= 5.5f;
    }
    return y;
}

// Missing, or only white space, counts as absent.
bool present(const std::optional<std::string>& text) {
    return text && !trim_white_space(*text).empty();
}

// Without a customer record, only sale.customer_name. Otherwise the trimmed company (or the name),
// each non-blank address line, the country and the VAT number. An address "Main St 1\r\n\r\nTown"
// gives two lines, because the blank middle piece is dropped.
std::vector<std::string> buyer_lines(const db::Sale& sale) {
    std::vector<std::string> lines;
    if (!sale.customer) {
        lines.push_back(sale.customer_name);
        return lines;
    }
    const db::Customer& c = *sale.customer;
    lines.emplace_back(present(c.company) ? std::string(trim_white_space(*c.company)) : c.name);
    if (present(c.address)) {
        std::string_view rest = trim_white_space(*c.address);
        while (true) {
            const std::size_t cut = rest.find('\n');
            std::string_view piece = rest.substr(0, cut);
            if (piece.ends_with('\r')) piece.remove_suffix(1);
            piece = trim_white_space(piece);
            if (!piece.empty()) lines.emplace_back(piece);
            if (cut == std::string_view::npos) break;
            rest.remove_prefix(cut + 1);
        }
    }
    if (present(c.country)) lines.emplace_back(trim_white_space(*c.country));
    if (present(c.vat_number))
        lines.push_back(tr_fmt("VAT no.: {0}", {trim_white_space(*c.vat_number)}));
    return lines;
}

float draw_buyer(PdfFrame& f, const db::Sale& sale, float y0) {
    // The right column at 118 mm starts at the same y0 as the facts; the first buyer line is bold.
    // Returns the y below the last line.
    pdf_draw_text(f, f.font_bold, 10.0f, 118.0f, y0, tr("Bill to:"));
    float y = y0 - 5.5f;
    bool first = true;
    for (const std::string& text : buyer_lines(sale)) {
        pdf_draw_text(f, first ? f.font_bold : f.font_regular, 10.0f, 118.0f, y, text);
        first = false;
        y -= 5.0f;
    }
    return y;
}

// Columns of 40, 6, 6, 13 and 14 characters joined by single spaces make 83 characters, the length
// of the table's rules.
std::string table_row(std::string_view item, std::string_view qty, std::string_view vat,
                      std::string_view price, std::string_view amount) {
    return pad_left(item, 40) + " " + pad_right(qty, 6) + " " + pad_right(vat, 6) + " " +
           pad_right(price, 13) + " " + pad_right(amount, 14);
}

// Each name is wrapped to 40 characters; wrap_text always returns a first line, which shares the
// row with the numbers, and the rest follow on their own lines in the item column. The amount is
// qty times price through sat_mul.
void draw_item_table(PdfFrame& f, const db::Sale& sale) {
    line(f, f.font_mono, 10.0f, 18.0f, 4.5f, std::string(83, '='));
    line(f, f.font_mono_bold, 10.0f, 18.0f, 4.5f,
         table_row(tr("ITEM"), tr("QTY"), tr("VAT"), tr("UNIT PRICE"), tr("AMOUNT")));
    line(f, f.font_mono, 10.0f, 18.0f, 5.0f, std::string(83, '-'));
    for (const db::CartLine& item : sale.items) {
        const std::vector<std::string> name = wrap_text(pdf_text(item.name), 40);
        line(f, f.font_mono, 10.0f, 18.0f, 5.0f,
             table_row(name.front(), std::to_string(item.qty), format_qty(item.vat_rate) + "%",
                       format_money(item.price), format_money(sat_mul(item.qty, item.price))));
        for (std::size_t i = 1; i < name.size(); ++i)
            line(f, f.font_mono, 10.0f, 18.0f, 5.0f, name[i]);
    }
    line(f, f.font_mono, 10.0f, 18.0f, 6.0f, std::string(83, '-'));
}

Result<PdfFrame> draw_invoice(const SalePdfInput& in, const std::filesystem::path& data_folder) {
    const db::Sale& sale = in.sale;
    auto made = pdf_new_frame(tr_fmt("Invoice {0}", {sale.invoice_no}), kWidth, kHeight, kTop);
    if (!made) return made;
    PdfFrame& f = *made;

    const std::string_view code = trim_white_space(in.settings.currency_code);
    // A blank currency code falls back to NGN.
    const std::string currency = code.empty() ? "NGN" : std::string(code);

    draw_title_and_copy_mark(f, sale);
    // The logo's top edge is at 285 mm and its longer side 28 mm; the cursor goes 7 mm below its
    // bottom. Without a logo the cursor stays at kTop.
    if (auto logo = load_logo(data_folder)) {
        const float h = pdf_place_image(f, *logo, 18.0f, 285.0f, 28.0f);
        f.y = 285.0f - h - 7.0f;
    }
    draw_seller_block(f, in.settings);
    // Facts and buyer start from the same y0 without room checks; the cursor continues 4 mm below
    // the lower of the two.
    const float y0 = f.y;
    const float y_facts = draw_facts(f, sale, in.settings, y0);
    const float y_buyer = draw_buyer(f, sale, y0);
    f.y = std::min(y_facts, y_buyer) - 4.0f;
    draw_item_table(f, sale);
    invoice::draw_closing_blocks(f, in, currency);
    return made;
}

}  // namespace

void pdf_text_line(PdfFrame& frame, std::string_view text, HPDF_Font font) {
    line(frame, font, 10.0f, 18.0f, 5.0f, text);
}

Result<std::string> invoice_pdf_bytes(const SalePdfInput& input,
                                      const std::filesystem::path& data_folder) {
    auto frame = draw_invoice(input, data_folder);
    if (!frame) return std::unexpected(frame.error());
    return pdf_bytes(*frame);
}

Result<std::filesystem::path> render_invoice_pdf(const SalePdfInput& input,
                                                 const std::filesystem::path& folder) {
    const db::Sale& sale = input.sale;
    // A refused number creates no folder and writes nothing.
    if (auto r = platform::check_file_name_part(sale.invoice_no); !r)
        return std::unexpected(r.error());
    if (auto r = platform::create_folder(folder); !r) return std::unexpected(r.error());
    // A copy of R-17 is saved as R-17-copy.pdf in English, the word translated and converted.
    const std::string name = sale.is_copy ? sale.invoice_no + "-" + pdf_text(tr("copy")) + ".pdf"
                                          : sale.invoice_no + ".pdf";
    auto frame = draw_invoice(input, data_folder_of(folder));
    if (!frame) return std::unexpected(frame.error());
    return pdf_save(*frame, folder, name);
}

}  // namespace kestrova::pdf
