/*
 * Draws a goods write-off on a new A4 frame and can save it as a file. draw_writeoff opens the
 * frame with a title and a subtitle built from the number, date and reason. It then draws the
 * note, the item table and the signature lines in that order, each moving the shared cursor f.y
 * down. render_writeoff_pdf checks the number as a file-name part, creates the writeoff folder,
 * calls draw_writeoff and saves the frame as "WO-{number}.pdf".
 */
#include "documents/pdf/writeoff_pdf.h"

#include <array>
#include <string>
#include <string_view>

#include "documents/pdf/pdf_text.h"
#include "i18n/i18n.h"
#include "i18n/white_space.h"
#include "models/checked.h"
#include "models/writeoff_reason.h"
#include "platform/files.h"

namespace kestrova::pdf {

namespace {

constexpr float kX = 18.0f;
// The table's font size, and the step between item rows.
constexpr float kTableSize = 8.5f;
constexpr float kRowStep = 4.4f;

constexpr std::size_t kColumns = 7;
using Cells = std::array<std::string, kColumns>;

struct Column {
    std::size_t width;
    bool right;  // padded on the left, text at the right edge
};

// The widths add up to 84, and the six single spaces make a full row 90 characters. This matches
// the 90-dash rule under the items and the 90-character wrap of the note.
constexpr std::array<Column, kColumns> kTable = {{
    {3, true},            // #
    {kCodeWidth, false},  // code
    {34, false},          // name
    {4, false},           // unit
    {8, true},            // quantity
    {10, true},           // unit cost
    {11, true},           // value
}};

std::string row_text(const Cells& cells) {
    return padded_row(cells, kTable);
}

// A line of step `step`: room for it, drawn at the cursor, the cursor moved down.
void line(PdfFrame& f, HPDF_Font font, float size, float step, std::string_view text) {
    pdf_ensure_room(f, step);
    pdf_draw_text(f, font, size, kX, f.y, text);
    f.y -= step;
}

// A note that is empty or only white space draws nothing and leaves no gap.
void draw_note(PdfFrame& f, std::string_view note) {
    const std::string_view trimmed = trim_white_space(note);
    if (trimmed.empty()) return;
    const std::string text = pdf_text(std::string(tr("Note:")) + " " + std::string(trimmed));
    // The note is wrapped at 90 characters to match the table's width, and 2 units are left below
    // it.
    for (const std::string& l : wrap_text(text, 90)) line(f, f.font_regular, 9.0f, 4.6f, l);
    f.y -= 2.0f;
}

void draw_table(PdfFrame& f, std::span<const WriteoffLine> lines) {
    // This heading uses the same spacing and room checks as the section heading of the reports.
    f.y -= 3.0f;
    pdf_ensure_room(f, 14.0f);
    pdf_ensure_room(f, 5.5f);
    pdf_draw_text(f, f.font_bold, 11.0f, kX, f.y, tr("Items"));
    f.y -= 5.5f;

    // The translated headings are cut to their column widths so the heading row never runs wider
    // than the item rows.
    const Cells headings = {"#",
                            pdf_cut(tr("Code"), kCodeWidth),
                            pdf_cut(tr("Item name"), 34),
                            pdf_cut(tr("Unit"), 4),
                            pdf_cut(tr("Qty"), 8),
                            pdf_cut(tr("Purch.pr."), 10),
                            pdf_cut(tr("Value"), 11)};
    line(f, f.font_mono_bold, kTableSize, 4.6f, row_text(headings));

    // The sums are kept in 128 bits, so a long list cannot overflow before saturate clamps the
    // totals at the end.
    __int128 qty = 0, value = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const WriteoffLine& l = lines[i];
        // Each line's value is quantity times unit cost, saturated. For example, quantity 3 at 250
        // gives 750, which format_money prints.
        const std::int64_t line_value = sat_mul(l.qty, l.unit_cost);
        qty += l.qty;
        value += line_value;
        // Rows are numbered from 1 as "1.", "2.", and so on.
        line(f, f.font_mono, kTableSize, kRowStep,
             row_text({std::to_string(i + 1) + ".", pdf_cut_marked(l.code, kCodeWidth),
                       pdf_cut(l.name, 34), pdf_cut(l.unit, 4), std::to_string(l.qty),
                       format_money(l.unit_cost), format_money(line_value)}));
    }
    line(f, f.font_mono, kTableSize, kRowStep, std::string(90, '-'));
    // The 10-unit step of the totals row leaves a gap above the signatures.
    line(f, f.font_mono_bold, kTableSize, 10.0f,
         row_text({"", "", pdf_text(tr("TOTAL:")), "", std::to_string(saturate(qty)), "",
                   format_money(saturate(value))}));
}

void draw_signatures(PdfFrame& f) {
    // 16 units are asked for, enough for both rows and their 8 and 6 steps, so the labels and the
    // rules stay on one page.
    pdf_ensure_room(f, 16.0f);
    pdf_draw_text(f, f.font_regular, 9.0f, kX, f.y, tr("Prepared by:"));
    // The second signature starts at x 120, beside the first.
    pdf_draw_text(f, f.font_regular, 9.0f, 120.0f, f.y, tr("Approved by:"));
    f.y -= 8.0f;
    const std::string rule(30, '_');
    pdf_draw_text(f, f.font_regular, 9.0f, kX, f.y, rule);
    pdf_draw_text(f, f.font_regular, 9.0f, 120.0f, f.y, rule);
    f.y -= 6.0f;
}

}  // namespace

Result<PdfFrame> draw_writeoff(const WriteoffHeader& header, std::span<const WriteoffLine> lines,
                               const Settings& settings, const std::filesystem::path& data_folder) {
    const std::string title = std::string(tr("GOODS WRITE-OFF No.")) + " " + header.number;
    const std::string subtitle = std::string(tr("dated")) + " " + header.date + "   \u00b7   " +
                                 std::string(tr("Reason:")) + " " +
                                 std::string(tr(writeoff_reason_label(header.reason)));
    auto made = pdf_new_a4_document(title, subtitle, settings, data_folder);
    // A failure to open the document is returned as it is, with nothing drawn.
    if (!made) return made;
    draw_note(*made, header.note);
    draw_table(*made, lines);
    draw_signatures(*made);
    return made;
}

Result<std::filesystem::path> render_writeoff_pdf(const WriteoffHeader& header,
                                                  std::span<const WriteoffLine> lines,
                                                  const Settings& settings,
                                                  const std::filesystem::path& data_folder) {
    // A number that fails the file-name check stops everything before the folder is created.
    if (auto r = platform::check_file_name_part(header.number); !r)
        return std::unexpected(r.error());
    const std::filesystem::path folder = data_folder / "writeoff";
    if (auto r = platform::create_folder(folder); !r) return std::unexpected(r.error());
    auto frame = draw_writeoff(header, lines, settings, data_folder);
    if (!frame) return std::unexpected(frame.error());
    return pdf_save(*frame, folder, "WO-" + header.number + ".pdf");
}

}  // namespace kestrova::pdf
