/*
 * Each job builds its receipt bytes, sends them through print_raw and folds the result into a
 * message and an ok flag, wrapping any printer error in one shared failure text.
 */
#include "documents/receipt/receipt_jobs.h"

#include "documents/receipt/print_raw.h"
#include "i18n/i18n.h"

namespace kestrova::receipt {

namespace {

PrintOutcome failed(const std::string& error) {
    return {tr_fmt("Receipt printing failed: {0}", {error}), false};
}

}  // namespace

PrintOutcome print_sale_receipt(const db::Sale& sale, const Settings& settings,
                                const SaleReceiptInputs& inputs) {
    auto sent = print_raw(settings.receipt_printer, sale_receipt_bytes(sale, settings, inputs));
    if (!sent) return failed(sent.error());
    return {tr_fmt("Receipt {0} printed", {sale.invoice_no}), true};
}

PrintOutcome print_test_receipt(const Settings& settings) {
    auto sent = print_raw(settings.receipt_printer, test_receipt_bytes(settings));
    if (!sent) return failed(sent.error());
    return {std::string(tr("Test receipt sent to the printer")), true};
}

// A failed count read counts as printed before, so an unsure reprint is marked. For example, count
// 0 without an invoice gives false, count 2 with an invoice gives false, and count 2 without one
// gives true.
bool receipt_is_copy(const Result<std::int64_t>& count_before, bool has_linked_invoice) {
    return (!count_before || *count_before > 0) && !has_linked_invoice;
}

}  // namespace kestrova::receipt
