/*
 * Connects the three documents to the JSON layer and computes their totals. Each document type
 * gets a reader for a call argument, readers for a bare header or line, a reply writer and a line
 * writer. All of these delegate to the generic JSON templates, which find their fields through the
 * json_spec tables in documents.h. Every total goes through one helper that adds the lines in a
 * 128-bit integer and limits the sum to the 64-bit range only at the end.
 */
#include "models/documents.h"

#include "models/checked.h"
#include "models/command_args.h"

namespace kestrova {

Result<GrnDoc> deserialize_grn_doc(std::string_view command, std::string_view key,
                                   const json::Json& args) {
    // The command name and key are passed through only so that a failure can name them in the
    // page's error text.
    return read_arg<GrnDoc>(command, key, args);
}
Result<GrnHeader> deserialize_grn_header(const json::Json& value) {
    // Unlike the *_doc readers, this gets the value itself, with no command or key to name in an
    // error.
    return json::read_value<GrnHeader>(value);
}
Result<GrnLine> deserialize_grn_line(const json::Json& value) {
    return json::read_value<GrnLine>(value);
}

Result<WriteoffDoc> deserialize_writeoff_doc(std::string_view command, std::string_view key,
                                             const json::Json& args) {
    return read_arg<WriteoffDoc>(command, key, args);
}
Result<WriteoffHeader> deserialize_writeoff_header(const json::Json& value) {
    return json::read_value<WriteoffHeader>(value);
}
Result<WriteoffLine> deserialize_writeoff_line(const json::Json& value) {
    return json::read_value<WriteoffLine>(value);
}

Result<InvoiceDoc> deserialize_invoice_doc(std::string_view command, std::string_view key,
                                           const json::Json& args) {
    return read_arg<InvoiceDoc>(command, key, args);
}
Result<InvoiceHeader> deserialize_invoice_header(const json::Json& value) {
    return json::read_value<InvoiceHeader>(value);
}
Result<InvoiceLine> deserialize_invoice_line(const json::Json& value) {
    return json::read_value<InvoiceLine>(value);
}

Result<std::string> respond_grn_doc(const Result<GrnDoc>& outcome) {
    // An error outcome is passed on as the reply's error; a value is written through the GrnDoc
    // field table.
    return respond(outcome);
}
Result<std::string> respond_writeoff_doc(const Result<WriteoffDoc>& outcome) {
    return respond(outcome);
}
Result<std::string> respond_invoice_doc(const Result<InvoiceDoc>& outcome) {
    return respond(outcome);
}

void serialize_grn_line(const GrnLine& line, std::string& out) {
    // Appends to `out` without clearing it, so the caller decides what comes before the object.
    json::write_value(out, line);
}
void serialize_writeoff_line(const WriteoffLine& line, std::string& out) {
    json::write_value(out, line);
}
void serialize_invoice_line(const InvoiceLine& line, std::string& out) {
    json::write_value(out, line);
}

namespace {
// Summed wide and limited once at the end, so the result does not depend on the lines' order.
template <class Lines, class Fn>
std::int64_t sum_lines(const Lines& lines, Fn&& amount) {
    // With lines INT64_MAX, 1 and -1, the wide total is exactly INT64_MAX. Saturating after each
    // step instead would give INT64_MAX - 1. A 128-bit sum of 64-bit values cannot overflow before
    // the vector's size limit is reached.
    __int128 total = 0;
    for (const auto& l : lines) total += amount(l);
    return saturate(total);
}
}  // namespace

std::int64_t grn_total_value(const GrnDoc& doc) {
    // A GRN line's `value` already covers the whole line, so nothing is multiplied here, unlike
    // write-offs and invoices.
    return sum_lines(doc.lines, [](const GrnLine& l) { return l.value; });
}
std::int64_t writeoff_line_value(const WriteoffLine& line) {
    // Example: qty 3 at unit_cost 250 gives 750 cents. A line read without unit_cost defaults to 0
    // and so adds nothing.
    return sat_mul(line.qty, line.unit_cost);
}
std::int64_t writeoff_total_value(const WriteoffDoc& doc) {
    // The line function is passed directly, so each line's product saturates on its own before the
    // wide sum.
    return sum_lines(doc.lines, writeoff_line_value);
}
std::int64_t invoice_line_amount(const InvoiceLine& line) {
    return sat_mul(line.qty, line.price);
}
std::int64_t invoice_total_amount(const InvoiceDoc& doc) {
    return sum_lines(doc.lines, invoice_line_amount);
}

std::int64_t grn_total_qty(const GrnDoc& doc) {
    // Quantities are summed with the same wide helper, so a large qty cannot wrap the total
    // either.
    return sum_lines(doc.lines, [](const GrnLine& l) { return l.qty; });
}
std::int64_t writeoff_total_qty(const WriteoffDoc& doc) {
    return sum_lines(doc.lines, [](const WriteoffLine& l) { return l.qty; });
}
std::int64_t invoice_total_qty(const InvoiceDoc& doc) {
    return sum_lines(doc.lines, [](const InvoiceLine& l) { return l.qty; });
}

}  // namespace kestrova
