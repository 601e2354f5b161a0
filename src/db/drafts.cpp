/*
 * Saves draft goods-received notes, write-offs and invoices, issues invoices, and works out the
 * next invoice, receipt and fiscal numbers from the stored rows. Each draft save goes through
 * save_draft, which writes or updates the header and then replaces every line inside one
 * transaction. The update is guarded so that a document that has left the draft status is refused.
 * Receipt numbers are found by a full scan, or by walking idx_sales_invoice_no_length when
 * ensure_query_indexes has created it. Fiscal numbers take the higher of the stored receipts and
 * the fiscal_numbers_sent table, so that a number already sent is not handed out again.
 */
#include "db/drafts.h"
#include "i18n/white_space.h"

#include <cstdio>
#include <limits>

#include "db/products.h"
#include "db/text.h"
#include "models/checked.h"
#include "models/grn_calc.h"

namespace kestrova::db {
namespace {

// Returns an owned copy, because a Param only views its text, and the text must stay alive until
// the statement is bound.
std::string trimmed(std::string_view s) {
    return std::string(trim_white_space(s));
}

// Writes the header through `write_header` (which yields the document id), then replaces the
// lines through `write_line(id, pos, line)`, all in one transaction.
template <class Line, class WriteHeader, class WriteLine>
Result<std::int64_t> save_draft(Connection& c, std::string_view delete_lines_sql,
                                const std::vector<Line>& lines, WriteHeader&& write_header,
                                WriteLine&& write_line) {
    // Any failed step rolls back the header and all lines together, so a half-written draft is
    // never stored. Inside a caller's transaction this becomes a savepoint.
    return with_transaction(c, [&]() -> Result<std::int64_t> {
        auto id = write_header();
        if (!id) return id;
        // Lines are replaced rather than matched: every old line is deleted and the vector is
        // written again with pos 0, 1, 2, ... in vector order. For a new header, the delete finds
        // nothing.
        if (auto del = execute(c, delete_lines_sql, {*id}); !del) return fail(del.error());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (auto ins = write_line(*id, static_cast<std::int64_t>(i), lines[i]); !ins)
                return fail(ins.error());
        }
        return id;
    });
}

// The guarded UPDATE of a stored draft: no changed row means the stored document is not a draft
// any more (or is gone), so its lines must stay as they are.
Result<std::int64_t> update_header(Connection& c, std::string_view sql, Params params,
                                   std::int64_t id, std::string_view refusal) {
    auto changed = execute(c, sql, params);
    if (!changed) return fail(changed.error());
    // A statement that changes no rows does not count as a failure in execute(), so the zero count
    // is what signals that the document is no longer a draft or is missing.
    if (*changed == 0) return fail(std::string(refusal));
    return id;
}

Result<std::int64_t> insert_header(Connection& c, std::string_view sql, Params params) {
    if (auto r = execute(c, sql, params); !r) return fail(r.error());
    // Read right after the INSERT on the same connection, so the value is the id of the header
    // just inserted.
    return last_insert_rowid(c);
}

}  // namespace

Result<std::int64_t> save_grn_draft(Connection& c, const GrnHeader& h,
                                    const std::vector<GrnLine>& lines) {
    // This refuses a draft that the caller already knows is posted; the guarded UPDATE below also
    // catches one that was posted after it was loaded.
    if (h.status == "posted") return fail(std::string(grn_posted_text));
    const std::int64_t update_prices = h.update_prices ? 1 : 0;
    // One statement for all lines: a delivery can have hundreds.
    auto insert_line = prepare(c,
                               "INSERT INTO grn_items(grn_id, pos, product_id, code, name, unit, "
                               "qty, value, margin_pct, vat_rate, sale_net, sale_gross) VALUES "
                               "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
    // The statement is prepared once, outside the transaction, and run() rebinds and resets it for
    // each line.
    if (!insert_line) return fail(insert_line.error());
    return save_draft(
        c, "DELETE FROM grn_items WHERE grn_id = ?1", lines,
        [&]() -> Result<std::int64_t> {
            // An id of 0 means the document has never been stored, so an INSERT is used; any other
            // id updates that row only while it is still a draft.
            if (h.id != 0) {
                const Param p[] = {h.number,        h.date,          h.supplier_id,
                                   h.supplier_name, h.delivery_note, h.delivery_date,
                                   h.sales_unit,    update_prices,   h.id};
                return update_header(
                    c,
                    "UPDATE grn SET number=?1, date=?2, supplier_id=?3, supplier_name=?4, "
                    "delivery_note=?5, delivery_date=?6, sales_unit=?7, update_prices=?8 "
                    "WHERE id=?9 AND status='draft'",
                    p, h.id, grn_posted_text);
            }
            const Param p[] = {h.number,        h.date,          h.supplier_id, h.supplier_name,
                               h.delivery_note, h.delivery_date, h.sales_unit,  update_prices};
            return insert_header(
                c,
                "INSERT INTO grn(number, date, supplier_id, supplier_name, delivery_note, "
                "delivery_date, sales_unit, status, update_prices) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'draft', ?8)",
                p);
        },
        [&](std::int64_t id, std::int64_t pos, const GrnLine& l) {
            // The sale net and gross values are worked out from the line when it is saved and
            // stored beside it.
            const GrnLineCalc prices = calc_grn_line(l);
            const std::string code = trimmed(l.code), name = trimmed(l.name),
                              unit = unit_or_default(l.unit);
            return insert_line->run({id, pos, l.product_id, code, name, unit, l.qty, l.value,
                                     l.margin_pct, l.vat_rate, prices.net, prices.gross});
        });
}

Result<std::int64_t> save_writeoff_draft(Connection& c, const WriteoffHeader& h,
                                         const std::vector<WriteoffLine>& lines) {
    if (h.status == "posted") return fail(std::string(writeoff_posted_text));
    // These trimmed copies are captured by reference in the lambdas below, so they outlive every
    // Param that views them.
    const std::string number = trimmed(h.number), date = trimmed(h.date), note = trimmed(h.note);
    return save_draft(
        c, "DELETE FROM writeoff_items WHERE writeoff_id = ?1", lines,
        [&]() -> Result<std::int64_t> {
            if (h.id != 0) {
                const Param p[] = {number, date, h.reason, note, h.id};
                return update_header(c,
                                     "UPDATE writeoff SET number=?1, date=?2, reason=?3, note=?4 "
                                     "WHERE id=?5 AND status='draft'",
                                     p, h.id, writeoff_posted_text);
            }
            const Param p[] = {number, date, h.reason, note};
            return insert_header(c,
                                 "INSERT INTO writeoff(number, date, reason, note, status) VALUES "
                                 "(?1, ?2, ?3, ?4, 'draft')",
                                 p);
        },
        [&](std::int64_t id, std::int64_t pos, const WriteoffLine& l) {
            const std::string code = trimmed(l.code), name = trimmed(l.name),
                              unit = unit_or_default(l.unit);
            return execute(c,
                           "INSERT INTO writeoff_items(writeoff_id, pos, product_id, code, name, "
                           "unit, qty, unit_cost) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                           {id, pos, l.product_id, code, name, unit, l.qty, l.unit_cost});
        });
}

Result<std::int64_t> save_invoice_draft(Connection& c, const InvoiceHeader& h,
                                        const std::vector<InvoiceLine>& lines) {
    // An invoice is guarded by the status "issued" rather than "posted".
    if (h.status == "issued") return fail(std::string(invoice_issued_text));
    const std::string reference = trimmed(h.reference), note = trimmed(h.note);
    // One statement for all lines.
    auto insert_line =
        prepare(c,
                "INSERT INTO invoice_items (invoice_id, pos, product_id, code, name, "
                "unit, qty, price, "
                "vat_rate)\nVALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    if (!insert_line) return fail(insert_line.error());
    return save_draft(
        c, "DELETE FROM invoice_items WHERE invoice_id = ?1", lines,
        [&]() -> Result<std::int64_t> {
            if (h.id != 0) {
                const Param p[] = {h.customer_id,    h.issue_date, h.service_date, h.due_date,
                                   h.payment_method, reference,    note,           h.id};
                return update_header(
                    c,
                    "UPDATE invoices SET customer_id=?1, issue_date=?2, service_date=?3, "
                    "due_date=?4, "
                    "payment_method=?5,\nreference=?6, note=?7 WHERE id=?8 AND status='draft'",
                    p, h.id, invoice_issued_text);
            }
            const Param p[] = {h.customer_id, h.issue_date,     h.service_date,
                               h.due_date,    h.payment_method, reference,
                               note};
            return insert_header(
                c,
                "INSERT INTO invoices (status, customer_id, issue_date, service_date, due_date, "
                "payment_method, reference, note)\nVALUES ('draft', ?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                p);
        },
        [&](std::int64_t id, std::int64_t pos, const InvoiceLine& l) {
            const std::string code = trimmed(l.code), name = trimmed(l.name),
                              unit = unit_or_default(l.unit);
            return insert_line->run(
                {id, pos, l.product_id, code, name, unit, l.qty, l.price, l.vat_rate});
        });
}

Result<void> issue_invoice_row(Connection& c, std::int64_t invoice_id, std::string_view number,
                               std::int64_t sale_id) {
    // The invoice is only changed while it is still a draft; if the invoice is already issued or
    // missing, no row changes and the call still returns success.
    auto r =
        execute(c,
                "UPDATE invoices SET status = 'issued', number = ?1, sale_id = ?2, issued_at = "
                "datetime('now','localtime')\nWHERE id = ?3 AND status = 'draft'",
                {number, sale_id, invoice_id});
    if (!r) return fail(r.error());
    return {};
}

Result<std::string> next_invoice_number(Connection& c, std::string_view issue_date) {
    // The first four bytes, unless they end inside a character.
    std::string year = "0000";
    // A byte whose top two bits are 10 is a UTF-8 continuation byte, so cutting before it would
    // split a character. "2024-03-05" gives "2024", while a date shorter than four bytes leaves
    // "0000".
    if (issue_date.size() >= 4 &&
        (issue_date.size() == 4 || (static_cast<unsigned char>(issue_date[4]) & 0xC0) != 0x80)) {
        year = std::string(issue_date.substr(0, 4));
    }
    // A year of digits matches exactly the numbers from "YYYY-" up to "YYYY.": that range lets
    // the number index skip the other years (LIKE with a bound pattern cannot use it).
    const bool numeric = year.find_first_not_of("0123456789") == std::string::npos;
    // Every string that starts with "2024-" sorts at or after "2024-" and before "2024.", because
    // '.' is the next byte after '-'. The GLOB requires a digit straight after the dash, and CAST
    // reads the leading digits, so "2024-0007" gives 7. When nothing matches, MAX is NULL and
    // COALESCE returns 0.
    auto n = numeric ? query_value<std::int64_t>(
                           c,
                           "SELECT COALESCE(MAX(CAST(substr(number, 6) AS INTEGER)), 0) FROM "
                           "invoices WHERE number >= ?2 AND number < ?3 AND number LIKE ?1 AND "
                           "substr(number, 6) GLOB '[0-9]*'",
                           {year + "-%", year + "-", year + "."})
                     : query_value<std::int64_t>(
                           c,
                           "SELECT COALESCE(MAX(CAST(substr(number, 6) AS INTEGER)), 0) FROM "
                           "invoices WHERE number LIKE ?1 AND substr(number, 6) GLOB '[0-9]*'",
                           {year + "-%"});
    if (!n) return fail(n.error());
    // Checked before adding one, so the increment cannot overflow.
    if (*n == std::numeric_limits<std::int64_t>::max())
        return fail("No invoice number is left for the year " + year);
    char digits[32];
    // The number is padded to at least four digits: a highest number of 7 gives "0008", while
    // 12345 gives "12346". The result reads like "2024-0008".
    std::snprintf(digits, sizeof digits, "%04lld", static_cast<long long>(*n + 1));
    return year + "-" + digits;
}

namespace {

// This must match the index name created in ensure_query_indexes; has_index looks it up by this
// exact text.
constexpr std::string_view receipt_length_index = "idx_sales_invoice_no_length";

// The largest number after `prefix` in the receipt texts, the plain way: every sale is read.
Result<std::int64_t> max_receipt_suffix_scan(Connection& c, const std::string& prefix,
                                             std::int64_t k) {
    // substr counts characters, so k is the prefix's length in characters: ?3 compares the whole
    // prefix and ?2 starts just after it. With the prefix "P1-D2-" (k = 6), "P1-D2-0042" gives 42.
    return query_value<std::int64_t>(
        c,
        "SELECT COALESCE(MAX(CAST(substr(invoice_no, ?2) AS INTEGER)), 0) FROM sales "
        "WHERE substr(invoice_no, 1, ?3) = ?1 AND substr(invoice_no, ?2) GLOB '[0-9]*'",
        {prefix, k + 1, k});
}

// The same value through the index on (length(invoice_no), invoice_no), in a few seeks.
//
// A counted receipt has a digit right after the prefix, so it lies in the byte range
// [prefix "0", prefix ":"). Its tail after the prefix has length - k characters, so its number
// is below 10^(length - k). Lengths are visited from the longest down, and within one length the
// receipts from the highest text down: the first tail made only of digits without a leading
// zero is the largest number of that length (same digit count, so text order is number order;
// any other tail of that length has fewer significant digits). The visit ends once no shorter
// length can hold a larger number. Every row read passes the same conditions as the plain query.
Result<std::int64_t> max_receipt_suffix_indexed(Connection& c, const std::string& prefix,
                                                std::int64_t k) {
    auto next_length =
        prepare(c, "SELECT MAX(length(invoice_no)) FROM sales WHERE length(invoice_no) < ?1");
    if (!next_length) return fail(next_length.error());
    auto at_length = prepare(
        c,
        "SELECT CAST(substr(invoice_no, ?2) AS INTEGER), "
        "substr(invoice_no, ?2) GLOB '[1-9]*' AND substr(invoice_no, ?2) NOT GLOB '*[^0-9]*' "
        "FROM sales WHERE length(invoice_no) = ?4 AND invoice_no >= ?5 AND invoice_no < ?6 "
        "AND substr(invoice_no, 1, ?3) = ?1 AND substr(invoice_no, ?2) GLOB '[0-9]*' "
        "ORDER BY invoice_no DESC");
    if (!at_length) return fail(at_length.error());
    // ':' is the byte right after '9', so [low, high) holds exactly the texts that have a digit
    // right after the prefix.
    const std::string low = prefix + "0", high = prefix + ":";

    std::int64_t best = 0;
    std::int64_t length = std::numeric_limits<std::int64_t>::max();
    for (;;) {
        const Param below[] = {length};
        if (auto b = next_length->bind(below); !b) return fail(b.error());
        auto row = next_length->step();
        if (!row) return fail(row.error());
        auto longest = next_length->row().get<std::optional<std::int64_t>>(0);
        next_length->reset();
        if (!longest) return fail(longest.error());
        // NULL means no shorter invoice_no is left; a length of k or less leaves no room for even
        // one digit after the prefix.
        if (!*longest || **longest <= k) break;
        length = **longest;

        // The largest number a tail of length - k characters can hold.
        const std::int64_t digits = length - k;
        std::int64_t bound = std::numeric_limits<std::int64_t>::max();
        // The bound is 10^digits - 1, and only 10^18 still fits in an int64, hence the limit of
        // 19. With length 10 and k 6 the bound is 9999; once best has reached it, neither this
        // length nor any shorter one can hold a larger number.
        if (digits < 19) {
            bound = 1;
            for (std::int64_t i = 0; i < digits; ++i) bound *= 10;
            bound -= 1;
        }
        if (best >= bound) break;

        const Param at[] = {prefix, k + 1, k, length, low, high};
        if (auto b = at_length->bind(at); !b) return fail(b.error());
        for (;;) {
            auto more = at_length->step();
            if (!more) return fail(more.error());
            if (!*more) break;
            // Every row read counts toward best, including tails that are not plain, such as "9ab"
            // (which casts to 9). The walk stops at the first plain tail, for example "500", which
            // is the largest number of this length.
            auto value = at_length->row().get<std::int64_t>(0);
            auto plain = at_length->row().get<bool>(1);
            if (!value) return fail(value.error());
            if (!plain) return fail(plain.error());
            best = std::max(best, *value);
            if (*plain) break;
        }
        // The reset ends the read early, so the statement can be bound again for the next length.
        at_length->reset();
    }
    return best;
}

Result<bool> has_index(Connection& c, std::string_view name) {
    auto n = query_value<std::int64_t>(
        c, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = ?1", {name});
    if (!n) return fail(n.error());
    return *n > 0;
}

}  // namespace

Result<std::int64_t> next_receipt_number(Connection& c, std::string_view premise_id,
                                         std::string_view device_id) {
    std::string prefix;
    prefix.reserve(premise_id.size() + device_id.size() + 2);
    prefix.append(premise_id).append("-").append(device_id).append("-");
    // The value is in characters rather than bytes, to match SQLite's substr and length.
    const std::int64_t k = sqlite_char_count(prefix);

    // length() stops at a NUL character while substr() does not; such a prefix takes the plain way.
    auto indexed = has_index(c, receipt_length_index);
    if (!indexed) return fail(indexed.error());
    auto a = *indexed && prefix.find('\0') == std::string::npos
                 ? max_receipt_suffix_indexed(c, prefix, k)
                 : max_receipt_suffix_scan(c, prefix, k);
    if (!a) return fail(a.error());
    // The highest fiscal number stored with any sale for this premise and device; the next receipt
    // number follows the larger of the two values.
    auto b = query_value<std::int64_t>(c,
                                       "SELECT COALESCE(MAX(fiscal_number), 0) FROM sales WHERE "
                                       "fiscal_premise = ?1 AND fiscal_device = ?2",
                                       {premise_id, device_id});
    if (!b) return fail(b.error());
    const std::int64_t top = std::max(*a, *b);
    // Checked before adding one, so the increment cannot overflow.
    if (top == std::numeric_limits<std::int64_t>::max())
        return fail("No receipt number is left for " + std::string(premise_id) + "-" +
                    std::string(device_id));
    return top + 1;
}

// This text is the environment key in fiscal_numbers_sent.
std::string_view fiscal_environment_name(bool production) {
    return production ? "production" : "test";
}

// 0 while nothing was sent for that premise, device and environment.
static Result<std::int64_t> highest_fiscal_number_sent(Connection& c, std::string_view premise_id,
                                                       std::string_view device_id,
                                                       bool production) {
    return query_value<std::int64_t>(
        c,
        "SELECT COALESCE(MAX(last_number), 0) FROM fiscal_numbers_sent "
        "WHERE premise = ?1 AND device = ?2 AND environment = ?3",
        {premise_id, device_id, fiscal_environment_name(production)});
}

Result<void> record_fiscal_number_sent(Connection& c, std::string_view premise_id,
                                       std::string_view device_id, bool production,
                                       std::int64_t number) {
    // Most calls find the number there already (stored with the sale, then sent): no write.
    auto held = highest_fiscal_number_sent(c, premise_id, device_id, production);
    if (!held) return fail(held.error());
    // A number that is already at or below the recorded one needs no write.
    if (*held >= number) return ok();
    // The upsert keeps the larger value, so a lower number never overwrites a higher one that is
    // already recorded.
    auto r = execute(c,
                     "INSERT INTO fiscal_numbers_sent (premise, device, environment, last_number) "
                     "VALUES (?1, ?2, ?3, ?4) ON CONFLICT (premise, device, environment) "
                     "DO UPDATE SET last_number = MAX(last_number, excluded.last_number)",
                     {premise_id, device_id, fiscal_environment_name(production), number});
    if (!r) return fail(r.error());
    return ok();
}

Result<std::int64_t> next_fiscal_number(Connection& c, std::string_view premise_id,
                                        std::string_view device_id, bool production) {
    auto stored = next_receipt_number(c, premise_id, device_id);
    if (!stored) return stored;
    auto sent = highest_fiscal_number_sent(c, premise_id, device_id, production);
    if (!sent) return fail(sent.error());
    // If the stored receipts give 41 and the highest sent number is 40, the result is 41; if 45
    // was sent, the result is 46 instead.
    if (*sent < *stored) return *stored;
    if (*sent == std::numeric_limits<std::int64_t>::max())
        return fail("No receipt number is left for " + std::string(premise_id) + "-" +
                    std::string(device_id));
    return *sent + 1;
}

Result<std::int64_t> bump_print_count(Connection& c, std::int64_t sale_id) {
    // A sale that does not exist fails here with the no-rows text, before any update is made.
    auto before =
        query_value<std::int64_t>(c, "SELECT print_count FROM sales WHERE id = ?1", {sale_id});
    if (!before) return fail(before.error());
    // A count at the 64-bit limit stays there rather than turning into a real number.
    if (auto r = execute(c,
                         "UPDATE sales SET print_count = print_count + 1 WHERE id = ?1 "
                         "AND print_count < 9223372036854775807",
                         {sale_id});
        !r)
        return fail(r.error());
    // Returns the count as it was before this bump.
    return *before;
}

Result<void> ensure_query_indexes(Connection& c) {
    // Every index is created IF NOT EXISTS, so the batch can be run on each start. The products
    // index is partial and holds only rows with active = 1.
    return execute_batch(
        c,
        "CREATE INDEX IF NOT EXISTS idx_sales_invoice_no_length ON sales(length(invoice_no), "
        "invoice_no);"
        "CREATE INDEX IF NOT EXISTS idx_sales_fiscal_number "
        "ON sales(fiscal_premise, fiscal_device, fiscal_number);"
        "CREATE INDEX IF NOT EXISTS idx_invoices_sale ON invoices(sale_id);"
        "CREATE INDEX IF NOT EXISTS idx_grn_items_grn ON grn_items(grn_id, pos);"
        "CREATE INDEX IF NOT EXISTS idx_invoice_items_invoice ON invoice_items(invoice_id, pos);"
        "CREATE INDEX IF NOT EXISTS idx_invoices_list ON invoices(status = 'draft', issue_date, "
        "id);"
        "CREATE INDEX IF NOT EXISTS idx_invoices_number ON invoices(number);"
        "CREATE INDEX IF NOT EXISTS idx_products_active_name ON products(name COLLATE NOCASE, id, "
        "barcode, price, stock, low_stock, vat_class_id, category_id, unit, purchase_price) "
        "WHERE active = 1;");
}

}  // namespace kestrova::db
