#pragma once
// Shared between the parts of the sale document: the money text with the document's currency,
// the Courier cell padding, and the closing blocks after the item table.
#include <string>
#include <string_view>

#include "documents/pdf/frame.h"
#include "documents/pdf/invoice_pdf.h"

namespace kestrova::pdf::invoice {

inline constexpr std::string_view kBankTransfer = "Bank Transfer";

// The currency code, one space and the money text: "EUR 1.234,56".
std::string amount(std::string_view currency, std::int64_t cents);

// Converted text padded with spaces to `width` characters; a longer text is never cut.
std::string pad_left(std::string_view text, std::size_t width);   // text left, spaces after
std::string pad_right(std::string_view text, std::size_t width);  // spaces first, text right

// Totals, VAT recap, fiscal block, payment block, note and footer.
void draw_closing_blocks(PdfFrame& frame, const SalePdfInput& input, std::string_view currency);

}  // namespace kestrova::pdf::invoice
