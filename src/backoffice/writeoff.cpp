/*
 * Carries a stock write-off from a proposed draft to a posted document that lowers stock.
 * new_writeoff proposes a header and writeoff_line_from_product builds lines. validate_writeoff
 * checks the document and rewrites parts of it in place, before both saving and posting.
 * post_writeoff commits the draft on its own, reloads it and then, in a second transaction, lowers
 * each line's stock and sets the status. writeoff_list reads the newest documents with their sums.
 * When SQLite cannot produce a sum within 64 bits, the list adds up that document's lines here in
 * 128 bits and clamps the result.
 */
#include "backoffice/writeoff.h"

#include <optional>

#include "backoffice/document_fields.h"
#include "backoffice/grn.h"
#include "core/refresh.h"
#include "db/drafts.h"
#include "db/products.h"
#include "db/row_reader.h"
#include "i18n/i18n.h"
#include "i18n/white_space.h"
#include "models/checked.h"
#include "models/dates.h"
#include "models/writeoff_reason.h"

namespace kestrova {

namespace {

// Gives tr's result as an owned string, the form in which these errors are returned.
std::string translated(std::string_view text) {
    return std::string(tr(text));
}

}  // namespace

Result<WriteoffDoc> new_writeoff(db::Connection& c) {
    const std::string today = local_today_text();
    auto number = next_document_number(c, NumberedDocument::writeoff, today);
    if (!number) return fail(number.error());

    WriteoffDoc doc;
    // Id 0 stands for a document not stored yet; nothing is written to the database here.
    doc.header.id = 0;
    doc.header.number = std::move(*number);
    doc.header.date = today;
    doc.header.reason = "shrinkage";
    doc.header.status = "draft";
    return doc;
}

Result<WriteoffLine> writeoff_line_from_product(db::Connection& c, std::int64_t product_id) {
    auto found = product_for_line(c, product_id);
    if (!found) return fail(found.error());
    const db::Product& p = *found;
    auto l = line_of_product<WriteoffLine>(p);
    // Set only here; validate_writeoff later refreshes code and name from the product but leaves
    // unit_cost as the page sent it.
    l.unit_cost = p.purchase_price;
    return l;
}

Result<void> validate_writeoff(WriteoffDoc& doc, db::Connection& c) {
    WriteoffHeader& h = doc.header;
    // Number and date come first, so a bad header is reported before any line is looked at.
    if (auto r = check_number_and_date(h.number, h.date); !r) return r;
    // An unknown reason is not an error: it is replaced and the checks go on.
    if (!is_writeoff_reason(h.reason)) h.reason = "other";

    // Any product, active or deleted; one statement for every line of a long document.
    auto product_of =
        db::prepare(c, "SELECT COALESCE(barcode, ''), name FROM products WHERE id = ?1");
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        WriteoffLine& l = doc.lines[i];
        const auto n = static_cast<std::int64_t>(i + 1);
        // A failed look-up is reported as the line's unknown item, like a missing product.
        bool found = false;
        if (product_of) {
            const db::Param key[] = {l.product_id};
            if (product_of->bind(key)) {
                auto row = product_of->step();
                // row holds an error or whether a row came back; an id with no product leaves
                // found false.
                if (row && *row) {
                    auto code = product_of->row().get<std::string>(0);
                    auto name = product_of->row().get<std::string>(1);
                    if (code && name) {
                        l.code = std::move(*code);
                        l.name = std::move(*name);
                        found = true;
                    }
                }
            }
            // Reset after every line, found or not, so the next bind starts on a fresh statement.
            product_of->reset();
        }
        // The message shows the line's code as sent, because only a found product overwrites it.
        if (!found)
            return fail(
                tr_fmt("Line {0}: unknown item {1} – add it in Products first", {n, l.code}));
        // The quantity is checked only once the line's product is known.
        if (auto r = check_line_quantity(l.qty, i + 1); !r) return r;
    }
    return {};
}

Result<std::int64_t> save_valid_writeoff(db::Connection& c, WriteoffDoc& doc) {
    if (auto v = validate_writeoff(doc, c); !v) return fail(v.error());
    return db::save_writeoff_draft(c, doc);
}

namespace {

// A list sum as SQLite gave it: an integer as it is; anything else (a product or sum that left
// the 64-bit range) means the caller sums the lines itself.
std::optional<std::int64_t> exact_sum(const db::Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    return std::nullopt;
}

// Quantity and value sums of one write-off, saturating.
Result<std::pair<std::int64_t, std::int64_t>> saturated_sums(db::Connection& c, std::int64_t id) {
    auto lines =
        db::query_rows(c, "SELECT qty, unit_cost FROM writeoff_items WHERE writeoff_id = ?1", {id},
                       [](const db::Row& r) -> Result<std::pair<std::int64_t, std::int64_t>> {
                           auto q = r.get<std::int64_t>(0), u = r.get<std::int64_t>(1);
                           if (!q) return fail(q.error());
                           if (!u) return fail(u.error());
                           return std::pair{*q, *u};
                       });
    if (!lines) return fail(lines.error());
    // Each quantity-times-cost product is formed in 128 bits, so it cannot overflow on the way.
    __int128 qty = 0, value = 0;
    for (const auto& [q, u] : *lines) {
        qty += q;
        value += static_cast<__int128>(q) * u;
    }
    // saturate clamps each total to the 64-bit range; a quantity sum above INT64_MAX is reported
    // as INT64_MAX.
    return std::pair{saturate(qty), saturate(value)};
}

}  // namespace

Result<std::vector<db::WriteoffListEntry>> writeoff_list(db::Connection& c) {
    // The two sums are kept as raw values, so an integer from SQLite can be told apart from NULL
    // or a non-integer.
    struct Row {
        db::WriteoffListEntry entry;
        db::Value qty, value;
    };
    auto read = [](const db::Row& r) -> Result<Row> {
        Row row;
        db::WriteoffListEntry& e = row.entry;
        db::RowReader in(r);
        in(0, e.id)(1, e.number)(2, e.date)(3, e.reason)(4, e.note)(5, e.status)(6, e.items)(
            7, row.qty)(8, row.value);
        if (!in) return fail(in.error());
        return row;
    };
    // LEFT JOIN keeps write-offs without lines, which show a count of 0 and sums of 0 through
    // COALESCE. The newest date comes first, and ties go to the higher id.
    auto rows = db::query_rows(
        c,
        "SELECT w.id, w.number, w.date, w.reason, w.note, w.status, COUNT(i.id), "
        "COALESCE(SUM(i.qty), 0), COALESCE(SUM(i.qty * i.unit_cost), 0) FROM writeoff w LEFT "
        "JOIN writeoff_items i ON i.writeoff_id = w.id GROUP BY w.id ORDER BY w.date DESC, w.id "
        "DESC LIMIT ?1",
        {500}, read);
    // Only this exact error text leads to the second query; any other failure is returned below.
    if (!rows && rows.error() == integer_overflow_text) {
        // SQLite's SUM refuses to overflow; list without the sums and add up each one here.
        rows = db::query_rows(c,
                              "SELECT w.id, w.number, w.date, w.reason, w.note, w.status, "
                              "COUNT(i.id), NULL, NULL FROM writeoff w LEFT JOIN writeoff_items i "
                              "ON i.writeoff_id = w.id GROUP BY w.id ORDER BY w.date DESC, w.id "
                              "DESC LIMIT ?1",
                              {500}, read);
    }
    if (!rows) return fail(rows.error());
    std::vector<db::WriteoffListEntry> out;
    out.reserve(rows->size());
    for (Row& r : *rows) {
        auto qty = exact_sum(r.qty), value = exact_sum(r.value);
        // A sum that is not an integer, such as NULL from the fallback query, costs one extra
        // query for this write-off alone.
        if (!qty || !value) {
            auto sums = saturated_sums(c, r.entry.id);
            if (!sums) return fail(sums.error());
            qty = sums->first;
            value = sums->second;
        }
        r.entry.total_qty = *qty;
        r.entry.total_value = *value;
        out.push_back(std::move(r.entry));
    }
    return out;
}

Result<void> delete_writeoff_draft(db::Connection& c, std::int64_t id) {
    // The status condition keeps posted write-offs out of reach, so an unknown id and a posted one
    // both touch no rows.
    auto n = db::execute(c, "DELETE FROM writeoff WHERE id = ?1 AND status = 'draft'", {id});
    if (!n) return fail(translated(n.error()));
    // The message text is the one that goods received notes use.
    if (*n == 0) return fail(translated(grn_only_drafts_text));
    return {};
}

namespace {

// Every line off its product's stock, then the status, in one transaction.
Result<void> post_stored_writeoff(db::Connection& c, const WriteoffDoc& doc) {
    return db::with_transaction(c, [&]() -> Result<void> {
        // Both statements are prepared once per posting and reused for every line.
        auto read_stock = db::prepare(c, "SELECT stock FROM products WHERE id = ?1");
        auto lower = db::prepare(c, "UPDATE products SET stock = stock - ?1 WHERE id = ?2");
        if (!read_stock) return fail(read_stock.error());
        if (!lower) return fail(lower.error());
        for (const WriteoffLine& l : doc.lines) {
            // Checked first: SQLite would store a difference beyond 64 bits as a real number.
            const db::Param key[] = {l.product_id};
            if (auto b = read_stock->bind(key); !b) return fail(b.error());
            auto row = read_stock->step();
            if (!row) return fail(row.error());
            if (*row) {
                auto stock = read_stock->row().get<std::int64_t>(0);
                // Reset as soon as the value is read, before any early return, so the statement is
                // free for the next line.
                read_stock->reset();
                if (!stock) return fail(stock.error());
                std::int64_t left;
                // The difference is computed only to check that it fits, and the UPDATE does the
                // real subtraction. For example, a stock of -9223372036854775800 and a quantity of
                // 10 fall below INT64_MIN, so the whole transaction fails.
                if (__builtin_sub_overflow(*stock, l.qty, &left))
                    return fail(std::string(integer_overflow_text));
            } else {
                read_stock->reset();
            }
            // A line whose product row is gone changes nothing.
            if (auto r = lower->run({l.qty, l.product_id}); !r) return fail(r.error());
        }
        // The status is set last, so any line failure above leaves the document a draft.
        auto done = db::execute(c,
                                "UPDATE writeoff SET status = 'posted', posted_at = "
                                "datetime('now','localtime') WHERE id = ?1",
                                {doc.header.id});
        if (!done) return fail(done.error());
        return {};
    });
}

}  // namespace

Result<WriteoffDoc> post_writeoff(Core& core, WriteoffDoc doc) {
    // Copied before validation, which can rewrite header fields, so the toast shows the number as
    // it was sent.
    const std::string number_as_sent = doc.header.number;
    if (auto v = validate_writeoff(doc, core.db); !v) return fail(v.error());
    // Checked after validation, so header errors come first; empty documents can be saved but not
    // posted.
    if (doc.lines.empty()) return fail(translated("Add at least one item"));
    // The draft is committed first: a posting that fails keeps what was just sent.
    auto id = db::save_writeoff_draft(core.db, doc);
    if (!id) return fail(id.error());
    // Posting works on the stored lines and the stored status, not on the page's copy.
    auto stored = db::load_writeoff(core.db, *id);
    if (!stored) return fail(stored.error());
    if (stored->header.status == "posted") return fail(std::string(grn_already_posted_text));
    if (auto r = post_stored_writeoff(core.db, *stored); !r) return fail(r.error());
    // Queued only once the posting transaction has succeeded.
    queue_toast(core, tr_fmt("Write-off {0} posted – stock decreased", {number_as_sent}), true);
    core.changed = true;
    // Read again so the reply carries the stored posted status; if this read fails, the posting
    // still stands.
    return db::load_writeoff(core.db, *id);
}

}  // namespace kestrova
