#pragma once
// The printed receipts: a stored sale (first print or copy) and the printer test receipt.
#include <string>
#include <string_view>
#include <vector>

#include "db/sales.h"
#include "documents/receipt/escpos.h"
#include "models/lists.h"
#include "models/settings.h"

namespace kestrova::receipt {

// What the caller works out from the sale with the checkout's own rules: the VAT recap of the
// items (their discount spread and grouping by rate).
struct SaleReceiptInputs {
    std::vector<VatRecapLine> vat_recap;
};

// The whole ESC/POS receipt of a sale, from the shop header to the feed and cut; a copy when
// sale.is_copy. Missing optional data leaves its line out.
Bytes sale_receipt_bytes(const db::Sale& sale, const Settings& settings,
                         const SaleReceiptInputs& inputs);

// The address the test receipt's QR code carries.
std::string_view test_receipt_qr_text();

// The test receipt for printer settings not yet saved: title, paper width, code page, a line
// of Slovenian and Croatian letters, and a QR code.
Bytes test_receipt_bytes(const Settings& settings);

}  // namespace kestrova::receipt
