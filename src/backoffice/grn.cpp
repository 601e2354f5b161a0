/*
 * Proposes, checks, lists, deletes and posts goods received notes. new_grn and the line builders
 * fill in new data; validate_grn normalises a note before save_valid_grn or post_grn stores it as
 * a draft. post_grn then reloads the stored draft, and post_stored_grn adds each line to its
 * product's stock, purchase price, unit and, when asked, sale price before marking the note
 * posted. grn_list totals the notes in SQL and sums a note's lines itself with saturating
 * arithmetic when SQLite cannot hold the sum as an integer.
 */
#include "backoffice/grn.h"

#include <algorithm>
#include <limits>

#include "backoffice/document_fields.h"
#include "core/refresh.h"
#include "db/drafts.h"
#include "db/products.h"
#include "db/row_reader.h"
#include "i18n/i18n.h"
#include "i18n/white_space.h"
#include "models/checked.h"
#include "models/dates.h"
#include "models/grn_calc.h"
#include "pos/cart.h"

namespace kestrova {

namespace {

bool blank(std::string_view s) {
    return trim_white_space(s).empty();
}

// Linear search over the customers held in Core's lookups; nullptr when the id is absent or not in
// the list.
const Customer* find_customer(const Core& core, const std::optional<std::int64_t>& id) {
    if (!id) return nullptr;
    const auto& list = core.lookups.customers;
    auto it =
        std::find_if(list.begin(), list.end(), [&](const Customer& c) { return c.id == *id; });
    return it == list.end() ? nullptr : &*it;
}

// Translates the text and puts the 1-based line number into its {0}.
std::string line_error(std::string_view text, std::size_t line) {
    return tr_fmt(text, {static_cast<std::int64_t>(line)});
}

std::string unknown_item(std::size_t line, std::string_view code) {
    return tr_fmt("Line {0}: unknown item {1} – add it in Products first",
                  {static_cast<std::int64_t>(line), code});
}

// A list sum read from SQLite: an integer as it is; anything else (a sum that left the 64-bit
// range) means the caller sums the lines itself.
std::optional<std::int64_t> exact_sum(const db::Value& v) {
    // A NULL from the fallback query and a sum SQLite turned into a real number both end here as
    // no value.
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    return std::nullopt;
}

// The two sums of one note, saturating.
Result<std::pair<std::int64_t, std::int64_t>> saturated_sums(db::Connection& c, std::int64_t id) {
    // A read error in any column of any line fails the whole sum.
    auto lines = db::query_rows(c, "SELECT value, sale_gross, qty FROM grn_items WHERE grn_id = ?1",
                                {id}, [](const db::Row& r) -> Result<std::array<std::int64_t, 3>> {
                                    auto v = r.get<std::int64_t>(0), g = r.get<std::int64_t>(1),
                                         q = r.get<std::int64_t>(2);
                                    if (!v) return fail(v.error());
                                    if (!g) return fail(g.error());
                                    if (!q) return fail(q.error());
                                    return std::array<std::int64_t, 3>{*v, *g, *q};
                                });
    if (!lines) return fail(lines.error());
    std::int64_t value = 0, gross = 0;
    for (const auto& l : *lines) {
        // The value column is already the line's total, while sale_gross is per unit and is
        // multiplied by qty: 1250 cents × 4 adds 5000 to gross.
        value = sat_add(value, l[0]);
        gross = sat_add(gross, sat_mul(l[1], l[2]));
    }
    return std::pair{value, gross};
}

}  // namespace

Result<GrnDoc> new_grn(Core& core) {
    // One date serves as both the year of the number and the note's date.
    const std::string today = local_today_text();
    auto number = next_document_number(core.db, NumberedDocument::grn, today);
    if (!number) return fail(number.error());

    GrnDoc doc;
    doc.header.id = 0;
    doc.header.number = std::move(*number);
    doc.header.date = today;
    doc.header.sales_unit = core.settings.fiscal.premise_id;
    doc.header.status = "draft";
    // New notes carry purchase prices through to sale prices unless the user turns it off.
    doc.header.update_prices = true;
    return doc;
}

Result<GrnLine> grn_line_from_product(Core& core, std::int64_t product_id) {
    auto found = product_for_line(core.db, product_id);
    if (!found) return fail(found.error());
    const db::Product& p = *found;

    auto l = line_of_product<GrnLine>(p);
    l.value = p.purchase_price;
    l.vat_rate = product_vat_rate(core.lookups, core.settings, p);
    // Only with both prices positive, so the division below never divides by zero; otherwise
    // margin_pct keeps the value line_of_product gave it.
    if (p.purchase_price > 0 && p.price > 0) {
        // Strips VAT from the sale price when prices include it: price 1220, VAT 22 and purchase
        // 800 give 1220 / 1.22 = 1000, then 1000 / 800 − 1 = 0.25, a margin of 25 %.
        const double d = core.settings.prices_include_vat ? 1.0 + l.vat_rate / 100.0 : 1.0;
        l.margin_pct = ((static_cast<double>(p.price) / d) / 100.0 /
                            (static_cast<double>(p.purchase_price) / 100.0) -
                        1.0) *
                       100.0;
    }
    return l;
}

Result<std::optional<GrnLine>> grn_line_for_code(Core& core, std::string_view code) {
    const std::string_view c = trim_white_space(code);
    // A blank code is "no line", not an error.
    if (c.empty()) return std::optional<GrnLine>{};
    auto owner = db::find_barcode_owner(core.db, c, 0);
    if (!owner) return fail(owner.error());
    // An unknown code is an empty result too, so callers can tell "no such item" apart from a
    // database failure.
    if (!*owner) return std::optional<GrnLine>{};
    auto line = grn_line_from_product(core, (*owner)->id);
    if (!line) return fail(line.error());
    return std::optional<GrnLine>(std::move(*line));
}

Result<void> validate_grn(GrnDoc& doc, Core& core) {
    GrnHeader& h = doc.header;
    if (auto r = check_number_and_date(h.number, h.date); !r) return r;

    db::Connection& db = core.db;
    // Any product, active or retired; one statement for every line of a long note.
    auto barcode_of = db::prepare(db, "SELECT barcode FROM products WHERE id = ?1");
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        GrnLine& l = doc.lines[i];
        const std::size_t n = i + 1;
        if (l.product_id && barcode_of) {
            const db::Param key[] = {*l.product_id};
            auto bound = barcode_of->bind(key);
            // A bind failure is treated as a failed step, so neither branch runs and the typed
            // code stays.
            auto found = bound ? barcode_of->step() : Result<bool>(fail(bound.error()));
            if (found && *found) {
                // A failed read keeps the typed code, as a failed look-up does.
                if (auto code = barcode_of->row().get<std::optional<std::string>>(0))
                    l.code = code->value_or("");
            } else if (found) {
                // A product id that names no product is no product: the code decides.
                l.product_id.reset();
            }
            // Reset so the same statement can be bound to the next line's id.
            barcode_of->reset();
        }
        // Trimmed after the refresh, so a code taken from the product is trimmed as well.
        l.code = std::string(trim_white_space(l.code));
        // Name, code, then quantity: the first of these to fail on the earliest line is the one
        // reply.
        if (blank(l.name)) return fail(line_error("Line {0}: name is required", n));
        if (l.code.empty()) return fail(line_error("Line {0}: code is required", n));
        if (auto r = check_line_quantity(l.qty, n); !r) return r;
        if (!l.product_id) {
            auto owner = db::find_barcode_owner(db, l.code, 0);
            // A failed look-up is reported as an unknown item too, not as a database error.
            if (!owner || !*owner) return fail(unknown_item(n, l.code));
            l.product_id = (*owner)->id;
        }
    }

    // The stored supplier name always follows the list: company when not blank, else name; a
    // supplier id missing from the list clears it.
    const Customer* supplier = find_customer(core, h.supplier_id);
    if (!supplier)
        h.supplier_name.clear();
    else if (supplier->company && !blank(*supplier->company))
        h.supplier_name = *supplier->company;
    else
        h.supplier_name = supplier->name;
    return {};
}

std::string grn_output_supplier_name(const Core& core, const GrnHeader& header) {
    const Customer* supplier = find_customer(core, header.supplier_id);
    if (!supplier) return header.supplier_name;
    // Unlike validate_grn, this trims the company; a supplier not in the list keeps the note's
    // stored name.
    if (supplier->company && !blank(*supplier->company))
        return std::string(trim_white_space(*supplier->company));
    return supplier->name;
}

Result<std::vector<db::GrnListEntry>> grn_list(db::Connection& c) {
    // The sums stay raw database values so a non-integer sum can be detected.
    struct Row {
        db::GrnListEntry entry;
        db::Value value, gross;
    };
    auto read = [](const db::Row& r) -> Result<Row> {
        Row row;
        db::GrnListEntry& e = row.entry;
        db::RowReader in(r);
        in(0, e.id)(1, e.number)(2, e.date)(3, e.supplier_name)(4, e.delivery_note)(5, e.status)(
            6, row.value)(7, row.gross);
        if (!in) return fail(in.error());
        return row;
    };
    // The subquery keeps the 500 newest notes before the join, so only their lines are summed.
    auto rows = db::query_rows(
        c,
        // The newest notes first, then the sums of only their lines.
        "SELECT g.id, g.number, g.date, g.supplier_name, g.delivery_note, g.status, "
        "COALESCE(SUM(i.value), 0), COALESCE(SUM(i.sale_gross * i.qty), 0) FROM (SELECT * FROM "
        "grn ORDER BY date DESC, id DESC LIMIT ?1) g LEFT JOIN grn_items i ON i.grn_id = g.id "
        "GROUP BY g.id ORDER BY g.date DESC, g.id DESC",
        {500}, read);
    // Matched by the error text; any other failure is returned as it is.
    if (!rows && rows.error() == integer_overflow_text) {
        // SQLite's SUM refuses to overflow; list without it and sum each note here.
        rows = db::query_rows(c,
                              "SELECT id, number, date, supplier_name, delivery_note, status, "
                              "NULL, NULL FROM grn ORDER BY date DESC, id DESC LIMIT ?1",
                              {500}, read);
    }
    if (!rows) return fail(rows.error());
    std::vector<db::GrnListEntry> out;
    out.reserve(rows->size());
    for (Row& r : *rows) {
        auto value = exact_sum(r.value), gross = exact_sum(r.gross);
        // Only notes whose sums are not exact integers cost an extra query each.
        if (!value || !gross) {
            auto sums = saturated_sums(c, r.entry.id);
            if (!sums) return fail(sums.error());
            value = sums->first;
            gross = sums->second;
        }
        r.entry.total_value = *value;
        r.entry.total_gross = *gross;
        out.push_back(std::move(r.entry));
    }
    return out;
}

Result<void> delete_grn_draft(db::Connection& c, std::int64_t id) {
    // The status condition makes a posted note or an unknown id delete nothing, which gives *n ==
    // 0 and the refusal.
    auto n = db::execute(c, "DELETE FROM grn WHERE id = ?1 AND status = 'draft'", {id});
    if (!n) return fail(n.error());
    if (*n == 0) return fail(std::string(grn_only_drafts_text));
    return {};
}

namespace {

// Step 6 to 9 of posting: every line onto its product, then the note's status, in one
// transaction.
Result<void> post_stored_grn(db::Connection& c, const GrnDoc& note, bool prices_include_vat) {
    return db::with_transaction(c, [&]() -> Result<void> {
        // Prepared once per posting and reused for every line.
        auto read_stock = db::prepare(c, "SELECT stock FROM products WHERE id = ?1");
        auto add_stock = db::prepare(c,
                                     "UPDATE products SET stock = stock + ?1, purchase_price = ?2, "
                                     "unit = ?3 WHERE id = ?4");
        auto set_price = db::prepare(c, "UPDATE products SET price = ?1 WHERE id = ?2");
        if (!read_stock) return fail(read_stock.error());
        if (!add_stock) return fail(add_stock.error());
        if (!set_price) return fail(set_price.error());

        for (std::size_t i = 0; i < note.lines.size(); ++i) {
            const GrnLine& l = note.lines[i];
            const std::int64_t id = l.product_id.value_or(0);
            // The stock is checked first: SQLite would store an overflowing sum as a real number.
            const db::Param key[] = {id};
            if (auto b = read_stock->bind(key); !b) return fail(b.error());
            auto row = read_stock->step();
            if (!row) return fail(row.error());
            if (!*row) {
                // The product is gone (only possible through the database editor): posting the
                // note without this line would lose it.
                read_stock->reset();
                return fail(unknown_item(i + 1, l.code));
            }
            auto stock = read_stock->row().get<std::int64_t>(0);
            read_stock->reset();
            if (!stock) return fail(stock.error());
            // A line whose quantity would push the stock past the 64-bit limit fails the
            // transaction before anything is written for it.
            if (!checked_add(*stock, l.qty)) return fail(std::string(integer_overflow_text));

            const GrnLineCalc calc = calc_grn_line(l);
            const std::string unit = db::unit_or_default(l.unit);
            if (auto r = add_stock->run({l.qty, calc.purchase_price, unit, id}); !r)
                return fail(r.error());
            const std::int64_t price = grn_sale_price(calc, prices_include_vat);
            // A zero or negative computed price leaves the product's current sale price unchanged.
            if (note.header.update_prices && price > 0) {
                if (auto r = set_price->run({price, id}); !r) return fail(r.error());
            }
        }
        // The status changes only after every line has been applied, inside the same transaction.
        auto done = db::execute(c,
                                "UPDATE grn SET status = 'posted', posted_at = "
                                "datetime('now','localtime') WHERE id = ?1",
                                {note.header.id});
        if (!done) return fail(done.error());
        return {};
    });
}

}  // namespace

Result<std::int64_t> save_valid_grn(Core& core, GrnDoc& doc) {
    // One transaction for the checks' reads and the draft store: a long note's product
    // look-ups then share one database lock instead of taking it once each.
    return db::with_transaction(core.db, [&]() -> Result<std::int64_t> {
        // A refused check returns before the draft store, so an invalid note is never saved.
        if (auto v = validate_grn(doc, core); !v) return fail(v.error());
        return db::save_grn_draft(core.db, doc);
    });
}

Result<GrnDoc> post_grn(Core& core, GrnDoc doc) {
    // The toast shows the number as the page sent it, copied before the note is validated and
    // saved.
    const std::string number_as_sent = doc.header.number;
    const bool prices_include_vat = core.settings.prices_include_vat;
    // The saved draft and the posting share one commit (a long note then waits for the disk
    // once); the posting runs inside it as a savepoint, so its failure rolls back only the
    // posting and the saved draft is still committed.
    std::optional<std::string> posting_failed;
    auto id = db::with_transaction(core.db, [&]() -> Result<std::int64_t> {
        if (auto v = validate_grn(doc, core); !v) return fail(v.error());
        auto saved = db::save_grn_draft(core.db, doc);
        if (!saved) return saved;
        // Invoked at once, so a posting failure becomes a value instead of ending the outer
        // transaction.
        auto posted = [&]() -> Result<void> {
            // From here on only the stored note counts.
            auto stored = db::load_grn(core.db, *saved);
            if (!stored) return fail(stored.error());
            // A draft that is already posted is refused instead of being added to stock twice.
            if (stored->header.status == "posted")
                return fail(std::string(grn_already_posted_text));
            return post_stored_grn(core.db, *stored, prices_include_vat);
        }();
        // The posting error is set aside and the saved id is still returned, so the outer
        // transaction commits the draft.
        if (!posted) posting_failed = posted.error();
        return saved;
    });
    // Validation, draft store or commit failed.
    if (!id) return fail(id.error());
    if (posting_failed) return fail(*posting_failed);
    queue_toast(core, tr_fmt("Goods received note {0} posted to stock", {number_as_sent}), true);
    core.changed = true;
    // Reloaded so the reply shows the note with its posted status.
    return db::load_grn(core.db, *id);
}

}  // namespace kestrova
