/*
 * Draws the sales and stock reports into new A4 PDF frames and saves them under the data folder's
 * reports folder. render_report_pdf picks the report by kind and fetches its data through the
 * ReportSources callbacks. It then calls render_sales_report_pdf or render_stock_report_pdf. Each
 * of those checks the date parts of the file name, creates the folder, opens the frame, draws and
 * saves. Every drawing helper shares the frame's cursor f.y: it asks pdf_ensure_room for its step,
 * draws at f.y, then lowers f.y, so the order of calls is the order down the page.
 */
#include "documents/pdf/report_pdf.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "documents/pdf/frame.h"
#include "documents/pdf/pdf_text.h"
#include "i18n/i18n.h"
#include "i18n/white_space.h"
#include "models/checked.h"
#include "platform/files.h"

namespace kestrova::pdf {

namespace {

// Every line of both reports starts at this x.
constexpr float kX = 18.0f;

// Cells are padded to their width and never cut here; a longer cell widens its row.
std::string left(std::string_view text, std::size_t width) {
    std::string s(text);
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

// The value is right-aligned by padding on its left. A text at or over the width is returned
// whole, as in left.
std::string right(std::string_view text, std::size_t width) {
    std::string s;
    if (text.size() < width) s.assign(width - text.size(), ' ');
    s += text;
    return s;
}

std::string number(std::int64_t v) {
    return u64_to_decimal(v);
}

// A line of step `step`: room for it, drawn, the cursor moved down.
void line(PdfFrame& f, HPDF_Font font, float size, float step, std::string_view text) {
    // Room is asked for before drawing, so a line that would not fit is drawn at the cursor that
    // pdf_ensure_room leaves.
    pdf_ensure_room(f, step);
    pdf_draw_text(f, font, size, kX, f.y, text);
    f.y -= step;
}

// A section heading never stands alone at the foot of a page.
void section(PdfFrame& f, std::string_view heading) {
    // The 14-unit request before the heading moves it to a new page unless the heading and some
    // lines below it still fit.
    f.y -= 3.0f;
    pdf_ensure_room(f, 14.0f);
    pdf_ensure_room(f, 5.5f);
    pdf_draw_text(f, f.font_bold, 11.0f, kX, f.y, heading);
    f.y -= 5.5f;
}

// A summary row: label 40 left, value 24 right, 10 pt Courier.
void pdf_report_row(PdfFrame& f, std::string_view label, std::string_view value, bool bold) {
    // The 40-character label and the 24-character value make a 64-character row when neither
    // overflows. The value is right-aligned, so amounts line up under each other.
    const std::string text = left(pdf_text(label), 40) + right(pdf_text(value), 24);
    pdf_ensure_room(f, 5.0f);
    pdf_draw_text(f, bold ? f.font_mono_bold : f.font_mono, 10.0f, kX, f.y, text);
    f.y -= 5.0f;
}

std::string tally_row(const std::string& label, const ReportTally& t) {
    // The widths 34, 8 and 22 also add up to 64, so tally rows match the summary rows above them.
    return left(label, 34) + right(number(t.count), 8) + right(format_money(t.total), 22);
}

void draw_sales(PdfFrame& f, const SalesReport& r, std::string_view currency, bool daily,
                bool products) {
    // Every amount is followed by the currency code, for example "12.50 EUR".
    auto with_code = [&](std::int64_t cents) {
        return format_money(cents) + " " + std::string(currency);
    };
    section(f, tr("Totals"));
    pdf_report_row(f, tr("Number of invoices"), number(r.count), false);
    // The invoice range is shown only when there is at least one invoice.
    if (r.count > 0)
        pdf_report_row(f, tr("Invoices"), r.first_invoice + " \u2013 " + r.last_invoice, false);
    pdf_report_row(f, tr("Subtotal"), with_code(r.subtotal), false);
    // The amount taken off, negated: "-5.00 EUR", and no minus sign on a zero discount.
    pdf_report_row(f, tr("Discount"), with_code(sat_sub(0, r.discount)), false);
    pdf_report_row(f, tr("Amount excl. VAT"), with_code(r.net), false);
    pdf_report_row(f, tr("VAT"), with_code(r.vat), false);
    pdf_report_row(f, tr("Total incl. VAT"), with_code(r.total), true);

    section(f, tr("VAT recap"));
    line(f, f.font_mono_bold, 9.0f, 4.6f,
         left(pdf_text(tr("RATE")), 14) + right(pdf_text(tr("BASE")), 22) +
             right(pdf_text(tr("VAT")), 22) + right(pdf_text(tr("AMOUNT")), 22));
    for (const VatRecapLine& v : r.vat_lines) {
        // A negative rate prints as "other". Any other rate prints as its quantity with a percent
        // sign, for example "22%".
        const std::string rate =
            v.rate < 0 ? pdf_text(tr("other")) : pdf_text(format_qty(v.rate) + "%");
        line(f, f.font_mono, 9.0f, 4.6f,
             left(rate, 14) + right(format_money(v.base), 22) + right(format_money(v.vat), 22) +
                 right(format_money(sat_add(v.base, v.vat)), 22));
    }

    section(f, tr("Payment methods"));
    for (const ReportTally& t : r.payments)
        line(f, f.font_mono, 9.0f, 4.6f, tally_row(pdf_text(tr(t.label)), t));

    section(f, tr("Sellers"));
    for (const ReportTally& t : r.sellers)
        line(f, f.font_mono, 9.0f, 4.6f, tally_row(pdf_cut(t.label, 34), t));

    // The fiscal section appears only when at least one of its three counts is non-zero.
    if (r.fiscal_ok > 0 || r.fiscal_pending > 0 || r.fiscal_error > 0) {
        section(f, tr("Fiscal verification"));
        pdf_report_row(f, tr("Confirmed (EOR)"), number(r.fiscal_ok), false);
        pdf_report_row(f, tr("Waiting for FURS confirmation"), number(r.fiscal_pending), false);
        pdf_report_row(f, tr("Rejected"), number(r.fiscal_error), false);
    }

    // A one-day report skips the by-day list, because it would repeat the totals.
    if (!daily && !r.days.empty()) {
        section(f, tr("By day"));
        for (const ReportTally& t : r.days)
            line(f, f.font_mono, 9.0f, 4.6f, tally_row(pdf_text(t.label), t));
    }

    // The product rows use a 4.4 step, tighter than the 4.6 of the other tables.
    if (products && !r.products.empty()) {
        section(f, tr("Products"));
        line(f, f.font_mono_bold, 9.0f, 4.6f,
             left(pdf_text(tr("Item name")), 46) + right(pdf_text(tr("Qty")), 8) +
                 right(pdf_text(tr("AMOUNT")), 22));
        for (const ReportProductLine& p : r.products)
            line(f, f.font_mono, 9.0f, 4.4f,
                 left(pdf_cut(p.name, 46), 46) + right(number(p.qty), 8) +
                     right(format_money(p.total), 22));
    }

    // The extra 6 units leave space above the signature line.
    f.y -= 6.0f;
    line(f, f.font_regular, 9.0f, 5.0f, std::string(tr("Signature:")) + " ______________________");
}

// The stock table, one space between cells: code, name and unit left; received, sold, written
// off, balance and stock right in 8 (the widest heading word, "Received" or "Odpisano"); the
// value right in 11.
struct StockColumn {
    std::size_t width;
    bool right;
};
// There are nine columns, and the width and alignment of each come from kStockTable.
constexpr std::size_t kStockColumns = 9;
using StockCells = std::array<std::string, kStockColumns>;
constexpr std::array<StockColumn, kStockColumns> kStockTable = {{
    {kCodeWidth, false},
    {24, false},
    {4, false},
    {8, true},
    {8, true},
    {8, true},
    {8, true},
    {8, true},
    {11, true},
}};
// 101 characters: the row when no cell overflows, and the rule under the rows.
constexpr std::size_t kStockRowChars = [] {
    // With eight single spaces between nine columns, the count is 8 + 14 + 24 + 4 + 5 × 8 + 11 =
    // 101.
    std::size_t n = kStockColumns - 1;
    for (const StockColumn& c : kStockTable) n += c.width;
    return n;
}();
// The note's 7-pt line holds as many characters as the 8-pt table is wide.
constexpr std::size_t kStockNoteChars = kStockRowChars * 8 / 7;

std::string stock_row(const StockCells& cells) {
    return padded_row(cells, kStockTable);
}

// The column headings, each wrapped within its column ("Written off" on two lines), so that
// none is cut; as many rows as the longest heading needs.
std::vector<std::string> stock_heading_rows() {
    // Each heading is wrapped to its own column width, so "Written off" in 8 becomes "Written"
    // over "off". Columns with fewer parts get empty cells in the later rows.
    const std::array<std::string_view, kStockColumns> headings = {
        tr("Code"),        tr("Item name"), tr("Unit"),  tr("Received"), tr("Sold"),
        tr("Written off"), tr("Balance"),   tr("Stock"), tr("Value")};
    std::array<std::vector<std::string>, kStockColumns> parts;
    std::size_t rows = 1;
    for (std::size_t i = 0; i < kStockColumns; ++i) {
        parts[i] = wrap_text(pdf_text(headings[i]), kStockTable[i].width);
        rows = std::max(rows, parts[i].size());
    }
    std::vector<std::string> out;
    for (std::size_t r = 0; r < rows; ++r) {
        StockCells cells;
        for (std::size_t i = 0; i < kStockColumns; ++i)
            if (r < parts[i].size()) cells[i] = parts[i][r];
        out.push_back(stock_row(cells));
    }
    return out;
}

void draw_stock(PdfFrame& f, const StockReport& r) {
    section(f, tr("Received − sold − written off"));
    const std::vector<std::string> headings = stock_heading_rows();
    // Room for every heading row is asked for at once, so the heading rows stay together on one
    // page.
    pdf_ensure_room(f, 4.4f * static_cast<float>(headings.size()));  // never split over pages
    for (const std::string& heading : headings) line(f, f.font_mono_bold, 8.0f, 4.4f, heading);
    for (const StockReportRow& row : r.rows)
        line(
            f, f.font_mono, 8.0f, 4.2f,
            stock_row({pdf_cut_marked(row.code, kCodeWidth), pdf_cut(row.name, 24),
                       pdf_cut(row.unit, 4), number(row.received), number(row.sold),
                       number(row.written_off), number(row.balance),
                       r.is_today ? number(row.current) : std::string(), format_money(row.value)}));
    line(f, f.font_mono, 8.0f, 4.4f, std::string(kStockRowChars, '-'));
    // The total balance is worked out from the three totals with saturating arithmetic, not summed
    // from the rows.
    const std::int64_t balance =
        sat_sub(r.total_received, sat_add(r.total_sold, r.total_written_off));
    line(
        f, f.font_mono_bold, 8.0f, 6.0f,
        stock_row({"", pdf_text(tr("TOTAL:")), "", number(r.total_received), number(r.total_sold),
                   number(r.total_written_off), number(balance), "", format_money(r.total_value)}));
    // Wrapped to the table's width: on one line it ran past the page's right margin.
    const std::string note = pdf_text(
        tr("Value = balance × last purchase price. \"Stock\" is the current stock stored on the "
           "product (includes manual corrections)."));
    // Each wrapped line is drawn in 7 pt at a 4.0 step.
    for (const std::string& l : wrap_text(note, kStockNoteChars))
        line(f, f.font_mono, 7.0f, 4.0f, l);
}

}  // namespace

Result<std::filesystem::path> render_stock_report_pdf(const StockReport& report,
                                                      const Settings& settings,
                                                      const std::filesystem::path& data_folder) {
    // The folder is created only after the date passes the file-name check, so a bad date writes
    // nothing.
    const std::filesystem::path folder = data_folder / "reports";
    if (auto r = platform::check_file_name_part(report.date); !r) return fail(r.error());
    if (auto r = platform::create_folder(folder); !r) return fail(r.error());
    const std::string subtitle = report.is_today ? tr_fmt("State on {0} (today)", {report.date})
                                                 : tr_fmt("State on {0}", {report.date});
    auto frame = pdf_new_a4_document(tr("Stock report"), subtitle, settings, data_folder);
    if (!frame) return fail(frame.error());
    draw_stock(*frame, report);
    return pdf_save(*frame, folder, "stock-" + report.date + ".pdf");
}

Result<std::filesystem::path> render_sales_report_pdf(const SalesReport& report,
                                                      const Settings& settings,
                                                      const std::filesystem::path& data_folder,
                                                      bool products) {
    const std::filesystem::path folder = data_folder / "reports";
    // A report whose from and to are equal is a daily report. This changes the title, the
    // subtitle, the file name and the by-day section.
    const bool daily = report.from == report.to;
    // The dates name the file; they were checked as dates, and are checked again as names.
    if (auto r = platform::check_file_name_part(report.from); !r) return fail(r.error());
    if (auto r = platform::check_file_name_part(report.to); !r) return fail(r.error());
    if (auto r = platform::create_folder(folder); !r) return fail(r.error());

    const std::string title(daily ? tr("Daily sales report") : tr("Sales report"));
    const std::string subtitle = daily ? tr_fmt("Date: {0}", {report.from})
                                       : tr_fmt("Period: {0} – {1}", {report.from, report.to});
    const std::string file =
        daily ? "daily-" + report.from + ".pdf" : "sales-" + report.from + "_" + report.to + ".pdf";
    // Surrounding white space is trimmed from the currency code, and a blank code falls back to
    // "EUR".
    std::string_view currency = trim_white_space(settings.currency_code);
    if (currency.empty()) currency = "EUR";

    auto frame = pdf_new_a4_document(title, subtitle, settings, data_folder);
    if (!frame) return fail(frame.error());
    draw_sales(*frame, report, currency, daily, products);
    return pdf_save(*frame, folder, file);
}

Result<ReportPdf> render_report_pdf(const Settings& settings,
                                    const std::filesystem::path& data_folder,
                                    const ReportSources& sources, const ReportRequest& request) {
    // Only the exact kind "stock" picks the stock report; every other kind is a sales report.
    // Errors from the sources are translated, while errors from writing are passed on unchanged.
    if (request.kind == "stock") {
        auto stock = sources.stock(request.date);
        if (!stock) return fail(std::string(tr(stock.error())));
        auto path = render_stock_report_pdf(*stock, settings, data_folder);
        if (!path) return fail(path.error());
        return ReportPdf{std::move(*path), std::string(tr("Stock report")) + " " + stock->date};
    }
    auto report = sources.sales(request.from, request.to);
    if (!report) return fail(std::string(tr(report.error())));
    auto path = render_sales_report_pdf(*report, settings, data_folder, request.products);
    if (!path) return fail(path.error());
    // The label repeats the title logic: one date for a daily report, otherwise the from and to
    // dates joined by an en dash.
    std::string label =
        report->from == report->to
            ? std::string(tr("Daily sales report")) + " " + report->from
            : std::string(tr("Sales report")) + " " + report->from + " \u2013 " + report->to;
    return ReportPdf{std::move(*path), std::move(label)};
}

}  // namespace kestrova::pdf
