#pragma once
// The A4 document of a stored sale: its receipt, or its invoice when the sale was made by issuing
// an invoice. Written into the data folder's `invoices` folder.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "db/sales.h"
#include "documents/pdf/frame.h"
#include "json/result.h"
#include "models/lists.h"
#include "models/settings.h"

namespace kestrova::pdf {

struct SalePdfInput {
    const db::Sale& sale;
    const Settings& settings;
    // The recap by rate of the sale's items, its discount and prices_incl (`vat_recap` of the
    // cart money rules, which live above this layer).
    std::span<const VatRecapLine> vat_recap;
};

// Writes "{invoice_no}.pdf" (a copy: "{invoice_no}-copy.pdf", the word translated) into `folder`,
// created with its parents, and returns the file's full path. The logo comes from the parent of
// `folder`. A receipt number that is not a safe file name is refused.
Result<std::filesystem::path> render_invoice_pdf(const SalePdfInput& input,
                                                 const std::filesystem::path& folder);

// The same document as bytes, without touching the file system except to read the logo.
Result<std::string> invoice_pdf_bytes(const SalePdfInput& input,
                                      const std::filesystem::path& data_folder);

// A 10-pt line at x 18 mm in `font`, after making room for 5 mm; the cursor then moves 5 mm down.
void pdf_text_line(PdfFrame& frame, std::string_view text, HPDF_Font font);

}  // namespace kestrova::pdf
