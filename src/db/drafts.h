#pragma once
// Document drafts (goods received notes, write-offs, invoices: header and lines saved in one
// transaction), issuing an invoice row, and the running numbers of invoices, receipts and
// print counts.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "json/result.h"
#include "models/documents.h"

namespace kestrova::db {

// Refusals of a draft save for a document that is no longer a draft.
inline constexpr std::string_view grn_posted_text =
    "A posted goods received note can no longer be changed";
inline constexpr std::string_view writeoff_posted_text =
    "A posted write-off can no longer be changed";
inline constexpr std::string_view invoice_issued_text =
    "An issued invoice can no longer be changed";

// Each save writes the header (a new row when its id is 0) and replaces all lines, with `pos`
// 0..n-1 in list order; the result is the document's id. A header whose status is exactly
// "posted" / "issued", or an id whose stored row is not (or no longer) a draft, is refused with
// the kind's text and nothing changes.
Result<std::int64_t> save_grn_draft(Connection& c, const GrnHeader& header,
                                    const std::vector<GrnLine>& lines);
Result<std::int64_t> save_writeoff_draft(Connection& c, const WriteoffHeader& header,
                                         const std::vector<WriteoffLine>& lines);
Result<std::int64_t> save_invoice_draft(Connection& c, const InvoiceHeader& header,
                                        const std::vector<InvoiceLine>& lines);

inline Result<std::int64_t> save_grn_draft(Connection& c, const GrnDoc& doc) {
    return save_grn_draft(c, doc.header, doc.lines);
}
inline Result<std::int64_t> save_writeoff_draft(Connection& c, const WriteoffDoc& doc) {
    return save_writeoff_draft(c, doc.header, doc.lines);
}
inline Result<std::int64_t> save_invoice_draft(Connection& c, const InvoiceDoc& doc) {
    return save_invoice_draft(c, doc.header, doc.lines);
}

// Marks a draft invoice issued with its number and sale; an invoice that is not a draft is
// left as it is.
Result<void> issue_invoice_row(Connection& c, std::int64_t invoice_id, std::string_view number,
                               std::int64_t sale_id);

// "YYYY-NNNN": the year of `issue_date` and one more than the highest running number of that
// year, at least four digits.
Result<std::string> next_invoice_number(Connection& c, std::string_view issue_date);

// One more than the highest receipt number of the premise and device, from both the
// "premise-device-N" receipt texts and the stored fiscal numbers; 1 for the first.
Result<std::int64_t> next_receipt_number(Connection& c, std::string_view premise_id,
                                         std::string_view device_id);

// The name of a fiscal environment in the table of numbers sent: "production" or "test".
std::string_view fiscal_environment_name(bool production);

// Raises the highest fiscal number sent for the premise, device and environment to `number`
// (a lower number leaves it as it is). Written no later than the first request that carries the
// number, so a fresh start, which keeps this table, never hands the number out again.
Result<void> record_fiscal_number_sent(Connection& c, std::string_view premise_id,
                                       std::string_view device_id, bool production,
                                       std::int64_t number);

// The next fiscal number: one more than both `next_receipt_number` - 1 and the highest number
// sent for the premise, device and environment.
Result<std::int64_t> next_fiscal_number(Connection& c, std::string_view premise_id,
                                        std::string_view device_id, bool production);

// Counts one output of a sale; the count before this call (0: the first output).
Result<std::int64_t> bump_print_count(Connection& c, std::int64_t sale_id);

// Indexes that keep the busiest queries fast on a large database: receipt numbering (the receipt
// text by length, the fiscal numbers by premise and device), the invoice of a sale, the active
// products by name, the lines of a goods received note and of an invoice, the invoice list's
// order and the invoice numbers. Idempotent; run it after the database set-up. Without them every
// query gives the same results, only slower.
Result<void> ensure_query_indexes(Connection& c);

}  // namespace kestrova::db
