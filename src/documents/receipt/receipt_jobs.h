#pragma once
// The work of a print thread: lay the receipt out, send it, and word the message for the page.
// Runs without any lock; the caller queues the outcome as its toast.
#include <cstdint>
#include <string>

#include "db/sales.h"
#include "documents/receipt/receipt_layout.h"
#include "json/result.h"
#include "models/settings.h"

namespace kestrova::receipt {

struct PrintOutcome {
    std::string msg;
    bool ok = false;
    bool operator==(const PrintOutcome&) const = default;
};

// "Receipt {0} printed", or "Receipt printing failed: {0}" with the printer's error.
PrintOutcome print_sale_receipt(const db::Sale& sale, const Settings& settings,
                                const SaleReceiptInputs& inputs);

// "Test receipt sent to the printer", or "Receipt printing failed: {0}".
PrintOutcome print_test_receipt(const Settings& settings);

// Whether a reprint carries the copy mark: the sale was output before (or its print count could
// not be read), unless it was issued from an invoice, whose receipt is never marked a copy.
bool receipt_is_copy(const Result<std::int64_t>& count_before, bool has_linked_invoice);

}  // namespace kestrova::receipt
