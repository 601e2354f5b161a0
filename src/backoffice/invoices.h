#pragma once
// A4 invoices: the header check that saving and issuing share, drafts (new, lines from the
// catalogue, save, list, delete) and issuing a draft into a stored sale with its number, its
// stock changes, its fiscal send and its output. Core in, results out; the commands in
// invoice_commands.cpp add the lock, the refresh and the replies.
#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/core.h"
#include "core/money.h"
#include "db/loaders.h"
#include "json/result.h"
#include "models/documents.h"
#include "platform/shell.h"

namespace kestrova {

// The payment methods an invoice can carry, compared exactly.
inline constexpr std::string_view invoice_cash = "Cash";
inline constexpr std::string_view invoice_card = "Card / POS";
inline constexpr std::string_view invoice_bank_transfer = "Bank Transfer";

// Checks and normalises a header before it is stored: the service and due dates trimmed and,
// when not empty, real "YYYY-MM-DD" dates (else the translated "Date must be in the format
// YYYY-MM-DD"); a payment method other than the three exact texts becomes "Bank Transfer"; the
// issue date becomes `today`, whatever the header carried.
Result<void> validate_invoice_dates(InvoiceHeader& header, std::chrono::year_month_day today);
Result<void> validate_invoice_dates(InvoiceHeader& header);  // today in local time

// An unstored draft: issued and delivered `today`, due eight calendar days later, paid by bank
// transfer, without buyer or lines.
InvoiceDoc new_invoice(std::chrono::year_month_day today);

// One unit of the product (active or retired) at its price, with its code, its unit ("kos" when
// blank) and the VAT rate of its class, else of the default class, else of the first class
// listed, else 0. "Product not found" (translated) when there is no such product.
Result<InvoiceLine> invoice_line_from_product(Core& core, std::int64_t product_id);

// validate_invoice_dates, then the draft store; the invoice's id. The header's number, status
// and sale id are never written.
Result<std::int64_t> save_valid_invoice(db::Connection& c, InvoiceDoc& doc);

// Drafts first, then issued invoices, each newest issue date and then highest id first; at most
// 500. The total is the sale's total for an issued invoice, else Σ price × qty of the lines
// without VAT, stopping at the 64-bit limits.
Result<std::vector<db::InvoiceListEntry>> invoice_list(db::Connection& c);

// Deletes a draft and its lines; anything else is "Only drafts can be deleted".
Result<void> delete_invoice_draft(db::Connection& c, std::int64_t id);

// The invoice's lines as the sale's lines, in order; code and unit stay with the invoice.
std::vector<CartLine> invoice_lines_to_cart_lines(const std::vector<InvoiceLine>& lines);

// Issues the page's document: saves it as a draft first (kept even when a later check refuses),
// checks buyer, lines, output, mail settings, seller and fiscal requirements in that order, then
// stores the sale and marks the invoice issued in one transaction (a failure leaves no sale, no
// stock change, the draft and Core as they were). With fiscal verification (cash and card only)
// the output is parked until the answer; otherwise it is produced at once. Queues the success
// toast and marks Core changed. The invoice as stored after issuing.
Result<InvoiceDoc> issue_invoice(Core& core, const CoreHandle& handle, const ShellHandle& app,
                                 InvoiceDoc doc, std::string_view output, std::string_view email);

}  // namespace kestrova
