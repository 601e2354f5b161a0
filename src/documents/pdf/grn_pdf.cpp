/*
 * Draws the goods received note on a landscape 297 x 210 mm frame and saves it as a file.
 * render_grn_pdf checks the note number as a file-name part and creates the folder. draw_grn then
 * builds the frame, places the logo when the folder's parent yields one, and calls draw_header,
 * draw_table and draw_signatures in that order, each moving the shared cursor f.y down. The table
 * is monospaced text: each row is 17 cells padded by padded_row to the widths in kTable, so the
 * columns line up only while every row uses the Courier fonts. The money sums build up in a Totals
 * value while the item rows are drawn, and the last row prints them.
 */
#include "documents/pdf/grn_pdf.h"

#include <array>
#include <cmath>

#include "documents/pdf/pdf_text.h"
#include "i18n/i18n.h"
#include "i18n/white_space.h"
#include "models/checked.h"
#include "models/grn_calc.h"
#include "platform/files.h"

namespace kestrova::pdf {

namespace {

// Landscape A4 in mm; kTop is the cursor on every fresh page, 14 mm below the top edge.
constexpr float kWidth = 297.0f;
constexpr float kHeight = 210.0f;
constexpr float kTop = 196.0f;
// The left edge of every table row in mm, and the font size in points of all its rows.
constexpr float kTableX = 18.0f;
constexpr float kTableSize = 7.0f;

// Cells and kTable both hold exactly kColumns entries, so each cell of a row matches one column
// width.
constexpr std::size_t kColumns = 17;
using Cells = std::array<std::string, kColumns>;

// width counts characters of the monospaced font; right-aligned cells get their padding on the
// left.
struct Column {
    std::size_t width;
    bool right;  // padded on the left, text at the right edge
    const char* heading;
    const char* formula;
};

// The order is fixed: line_cells and the totals row fill cells by position, so moving a column
// means changing both. The formula numbers are these 1-based positions, e.g. 7=5*6 is Qty times
// Purch.pr.
constexpr std::array<Column, kColumns> kTable = {{
    {3, true, "#", "1"},
    {kCodeWidth, false, "Code", "2"},
    {27, false, "Item name", "3"},
    {4, false, "Unit", "4"},
    {6, true, "Qty", "5"},
    {9, true, "Purch.pr.", "6"},
    {10, true, "Purch.val.", "7=5*6"},
    {7, true, "Mrg %", "8"},
    {8, true, "Mrg EUR", "9"},
    {9, true, "Price net", "10=6+9"},
    {6, true, "VAT %", "11"},
    {8, true, "VAT", "12"},
    {9, true, "Price gr.", "13=10+12"},
    {9, true, "Margin", "14=5*9"},
    {10, true, "Value net", "15=5*10"},
    {9, true, "VAT", "16=5*12"},
    {10, true, "Value gr.", "17=5*13"},
}};
// The name heading is converted but never cut, unlike the other translated headings.
constexpr std::size_t kNameColumn = 2;

std::string row_text(const Cells& cells) {
    return padded_row(cells, kTable);
}

// Every table row checks for room first, so a page break can fall between any two rows; every call
// here passes equal need and step.
void table_row(PdfFrame& f, HPDF_Font font, float need, float step, const std::string& text) {
    pdf_ensure_room(f, need);
    pdf_draw_text(f, font, kTableSize, kTableX, f.y, text);
    f.y -= step;
}

// Appends a percent sign to whatever format_qty makes of the number.
std::string percent(double v) {
    return format_qty(v) + "%";
}

// The data folder holds the logo; `folder` is its `grn` folder.
std::filesystem::path data_folder_of(const std::filesystem::path& folder) {
    // A trailing separator leaves an empty filename, so the path first steps up once: data/grn/
    // becomes data/grn, then data, the same result as for data/grn.
    std::filesystem::path f = folder;
    if (!f.has_filename()) f = f.parent_path();
    return f.parent_path();
}

// The title, date and "(retail)" go at x 160 mm, at f.y, 6 mm and 11 mm below it, without moving
// the cursor. The four label rows start at the same f.y at the left, so they stand beside the
// title. There is no room check; this runs right after the frame is made.
void draw_header(PdfFrame& f, const GrnHeader& h, std::string_view shop_name) {
    pdf_draw_text(f, f.font_bold, 15.0f, 160.0f, f.y,
                  std::string(tr("GOODS RECEIVED NOTE No.")) + " " + h.number);
    pdf_draw_text(f, f.font_regular, 11.0f, 160.0f, f.y - 6.0f,
                  std::string(tr("dated")) + " " + h.date);
    pdf_draw_text(f, f.font_regular, 10.0f, 160.0f, f.y - 11.0f, tr("(retail)"));

    // The date is added only when it holds more than white space; otherwise only the delivery note
    // number is shown.
    const std::string delivery =
        trim_white_space(h.delivery_date).empty()
            ? h.delivery_note
            : h.delivery_note + "   " + std::string(tr("dated")) + " " + h.delivery_date;
    const std::array<std::pair<std::string_view, std::string_view>, 4> rows = {{
        {tr("Retailer:"), shop_name},
        {tr("Sales unit:"), h.sales_unit},
        {tr("Supplier:"), h.supplier_name},
        {tr("Delivery note No.:"), delivery},
    }};
    // Each row steps 5 mm, so four rows plus the 4 mm gap put the table 24 mm below the header's
    // first line.
    for (const auto& [label, value] : rows) {
        pdf_draw_text(f, f.font_bold, 9.0f, 10.0f, f.y, label);
        pdf_draw_text(f, f.font_regular, 9.0f, 45.0f, f.y, value);
        f.y -= 5.0f;
    }
    f.y -= 4.0f;
}

// Sums of the five money columns, in the units format_money prints.
struct Totals {
    std::int64_t value = 0, margin = 0, value_net = 0, vat = 0, value_gross = 0;
};

// Computes the line's derived values once with calc_grn_line, adds them to t as a side effect, and
// returns the 17 cells. Each line must be passed exactly once, or the totals count it twice.
Cells line_cells(std::size_t index, const GrnLine& l, Totals& t) {
    const GrnLineCalc c = calc_grn_line(l);
    t.value = sat_add(t.value, l.value);
    t.margin = sat_add(t.margin, c.margin_total);
    t.value_net = sat_add(t.value_net, c.value_net);
    t.vat = sat_add(t.vat, c.vat_total);
    t.value_gross = sat_add(t.value_gross, c.value_gross);
    // The margin is rounded to two decimals before formatting: 12.3456 gives 1234.56, which rounds
    // to 1235, so 12.35 is printed.
    return Cells{
        std::to_string(index + 1) + ".",
        pdf_cut_marked(l.code, kCodeWidth),
        pdf_cut(l.name, 27),
        pdf_cut(l.unit, 4),
        u64_to_decimal(l.qty),
        format_money(c.purchase_price),
        format_money(l.value),  // as stored, not recomputed from columns 5 and 6
        percent(std::round(l.margin_pct * 100.0) / 100.0),
        format_money(c.margin_cents),
        format_money(c.net),
        percent(l.vat_rate),
        format_money(c.vat),
        format_money(c.gross),
        format_money(c.margin_total),
        format_money(c.value_net),
        format_money(c.vat_total),
        format_money(c.value_gross),
    };
}

// Column 0 keeps its "#" as is, the name column is converted only, and every other heading is
// translated and cut to its column width. Formulas are printed untranslated.
void draw_table(PdfFrame& f, std::span<const GrnLine> lines) {
    Cells headings, formulas;
    for (std::size_t i = 0; i < kColumns; ++i) {
        const Column& col = kTable[i];
        if (i == 0)
            headings[i] = col.heading;
        else if (i == kNameColumn)
            headings[i] = pdf_text(tr(col.heading));
        else
            headings[i] = pdf_cut(tr(col.heading), col.width);
        formulas[i] = col.formula;
    }
    const std::string heading_row = row_text(headings);
    // The rule has as many characters as the heading row, so in the monospaced font it spans the
    // full table.
    const std::string rule(heading_row.size(), '-');

    // Heading rows step 3.5 mm. The rule before the items steps 4 mm, the same as the item rows.
    table_row(f, f.font_mono, 3.5f, 3.5f, rule);
    table_row(f, f.font_mono_bold, 3.5f, 3.5f, heading_row);
    table_row(f, f.font_mono, 3.5f, 3.5f, row_text(formulas));
    table_row(f, f.font_mono, 4.0f, 4.0f, rule);
    Totals t;
    for (std::size_t i = 0; i < lines.size(); ++i)
        table_row(f, f.font_mono, 4.0f, 4.0f, row_text(line_cells(i, lines[i], t)));
    table_row(f, f.font_mono, 4.0f, 4.0f, rule);

    // Only the name column and the six money sums are filled; the empty cells are still padded, so
    // the sums stay under their columns. Column 6 sums the stored values, as in line_cells.
    Cells totals;
    totals[2] = pdf_text(tr("TOTAL:"));
    totals[6] = format_money(t.value);
    totals[13] = format_money(t.margin);
    totals[14] = format_money(t.value_net);
    totals[15] = format_money(t.vat);
    totals[16] = format_money(t.value_gross);
    // A need and step of 10 mm leave a gap between the totals and the signatures.
    table_row(f, f.font_mono_bold, 10.0f, 10.0f, row_text(totals));
}

void draw_signatures(PdfFrame& f) {
    // 14 mm is the label row plus the line row (8 + 6), so a label never ends up on a different
    // page from its line.
    pdf_ensure_room(f, 14.0f);
    pdf_draw_text(f, f.font_regular, 9.0f, 10.0f, f.y, tr("Received by:"));
    pdf_draw_text(f, f.font_regular, 9.0f, 160.0f, f.y, tr("Prepared by:"));
    f.y -= 8.0f;
    const std::string_view line = "______________________________";
    pdf_draw_text(f, f.font_regular, 9.0f, 10.0f, f.y, line);
    pdf_draw_text(f, f.font_regular, 9.0f, 160.0f, f.y, line);
    f.y -= 6.0f;
}

}  // namespace

// A failed frame is returned as it is. The logo is skipped when data_folder is empty or no logo
// loads.
Result<PdfFrame> draw_grn(const GrnHeader& header, std::span<const GrnLine> lines,
                          std::string_view shop_name, const std::filesystem::path& data_folder) {
    auto made =
        pdf_new_frame(tr_fmt("Goods received note {0}", {header.number}), kWidth, kHeight, kTop);
    if (!made) return made;
    PdfFrame& f = *made;
    if (!data_folder.empty()) {
        // A wide logo's longer side is its width, 24 mm, so it starts at 263 mm. A 100 x 200 pixel
        // logo is 12 mm wide and starts at 275 mm. The top edge is at 202 mm.
        if (auto logo = load_logo(data_folder)) {
            // The right edge always at 287 mm.
            const float x = logo->width >= logo->height
                                ? 263.0f
                                : 287.0f - 24.0f * static_cast<float>(logo->width) /
                                               static_cast<float>(logo->height);
            pdf_place_image(f, *logo, x, 202.0f, 24.0f);
        }
    }
    draw_header(f, header, shop_name);
    draw_table(f, lines);
    draw_signatures(f);
    // Returns made itself, which owns the document that f refers to.
    return made;
}

Result<std::filesystem::path> render_grn_pdf(const GrnHeader& header,
                                             std::span<const GrnLine> lines,
                                             std::string_view shop_name,
                                             const std::filesystem::path& folder) {
    // The number is checked before anything touches the disk, so a refused number creates no
    // folder.
    if (auto r = platform::check_file_name_part(header.number); !r)
        return std::unexpected(r.error());
    if (auto r = platform::create_folder(folder); !r) return std::unexpected(r.error());
    auto frame = draw_grn(header, lines, shop_name, data_folder_of(folder));
    if (!frame) return std::unexpected(frame.error());
    return pdf_save(*frame, folder, "GRN-" + header.number + ".pdf");
}

}  // namespace kestrova::pdf
