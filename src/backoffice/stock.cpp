#include "backoffice/stock.h"

#include <map>
#include <string_view>

#include "db/rows.h"
#include "i18n/white_space.h"
#include "models/checked.h"
#include "models/dates.h"

namespace kestrova {

namespace {

// SQLite's SUM fails with this text rather than leave the 64-bit range.
constexpr std::string_view sum_overflow_text = "integer overflow";

// Held wide so that no order of adding can overflow; limited to 64 bits when read out.
struct Sums {
    __int128 received = 0, sold = 0, written_off = 0;
};

// One movement query: the grouped sums, and the same rows ungrouped for when a sum leaves the
// 64-bit range (the sums then stop at the limits here).
struct Movement {
    std::string_view grouped;
    std::string_view lines;
    __int128 Sums::*into;
};

constexpr Movement movements[] = {
    {"SELECT i.product_id, SUM(i.qty) FROM grn_items i JOIN grn g ON g.id = i.grn_id WHERE "
     "g.status = 'posted' AND g.date <= ?1 AND i.product_id IS NOT NULL GROUP BY i.product_id",
     "SELECT i.product_id, i.qty FROM grn_items i JOIN grn g ON g.id = i.grn_id WHERE "
     "g.status = 'posted' AND g.date <= ?1 AND i.product_id IS NOT NULL",
     &Sums::received},
    // Lines of old notes without a product count for every product whose barcode is their
    // code or whose name is their name; databases from before product ids rely on it. CROSS
    // JOIN keeps the join but fixes its order: the few product-less lines are found first and
    // then matched to the products, where SQLite's own choice tried every product against
    // every posted line (minutes on a shop-sized database).
    {"SELECT p.id, SUM(i.qty) FROM grn_items i CROSS JOIN grn g ON g.id = i.grn_id CROSS JOIN "
     "products p ON (i.code <> '' AND p.barcode = i.code) OR (p.name = i.name) WHERE "
     "g.status = 'posted' AND g.date <= ?1 AND i.product_id IS NULL GROUP BY p.id",
     "SELECT p.id, i.qty FROM grn_items i CROSS JOIN grn g ON g.id = i.grn_id CROSS JOIN "
     "products p ON (i.code <> '' AND p.barcode = i.code) OR (p.name = i.name) WHERE "
     "g.status = 'posted' AND g.date <= ?1 AND i.product_id IS NULL",
     &Sums::received},
    {"SELECT si.product_id, SUM(si.qty) FROM sale_items si JOIN sales s ON s.id = si.sale_id "
     "WHERE substr(s.created_at, 1, 10) <= ?1 GROUP BY si.product_id",
     "SELECT si.product_id, si.qty FROM sale_items si JOIN sales s ON s.id = si.sale_id "
     "WHERE substr(s.created_at, 1, 10) <= ?1",
     &Sums::sold},
    {"SELECT i.product_id, SUM(i.qty) FROM writeoff_items i JOIN writeoff w ON w.id = "
     "i.writeoff_id WHERE w.status = 'posted' AND w.date <= ?1 GROUP BY i.product_id",
     "SELECT i.product_id, i.qty FROM writeoff_items i JOIN writeoff w ON w.id = "
     "i.writeoff_id WHERE w.status = 'posted' AND w.date <= ?1",
     &Sums::written_off},
};

Result<void> add_movement(db::Connection& c, const Movement& m, const std::string& day,
                          std::map<std::int64_t, Sums>& sums) {
    auto rows = db::read_stock_movement_rows(c, m.grouped, {day});
    if (!rows && rows.error() == sum_overflow_text)
        rows = db::read_stock_movement_rows(c, m.lines, {day});
    if (!rows) return fail(rows.error());
    for (const db::ProductQty& r : *rows) {
        sums[r.product_id].*m.into += r.qty;
    }
    return {};
}

}  // namespace

Result<StockReport> stock_state(db::Connection& c, const std::optional<std::string>& date) {
    const std::string today = local_today_text();
    std::string day = today;
    if (date && !trim_white_space(*date).empty()) {
        auto strict = strict_date(*date);
        if (!strict) return fail("Date must be in the format YYYY-MM-DD");
        day = std::move(*strict);
    }

    std::map<std::int64_t, Sums> sums;
    for (const Movement& m : movements)
        if (auto r = add_movement(c, m, day, sums); !r) return fail(r.error());

    auto products = db::read_stock_product_rows(
        c,
        "SELECT id, name, COALESCE(barcode, ''), COALESCE(unit, 'kos'), stock, "
        "COALESCE(purchase_price, 0), active FROM products ORDER BY name COLLATE NOCASE",
        {});
    if (!products) return fail(products.error());

    StockReport report;
    __int128 received = 0, sold = 0, written_off = 0, value = 0;
    report.date = day;
    report.is_today = day == today;
    report.rows.reserve(products->size());
    for (db::StockProduct& p : *products) {
        auto it = sums.find(p.id);
        const Sums s = it == sums.end() ? Sums{} : it->second;
        if (!p.active && s.received == 0 && s.sold == 0 && s.written_off == 0) continue;
        StockReportRow row;
        row.product_id = p.id;
        row.code = std::move(p.barcode);
        row.name = std::move(p.name);
        row.unit = std::move(p.unit);
        row.received = saturate(s.received);
        row.sold = saturate(s.sold);
        row.written_off = saturate(s.written_off);
        row.balance = saturate(s.received - s.sold - s.written_off);
        row.current = p.stock;
        row.purchase_price = p.purchase_price;
        row.value = sat_mul(p.purchase_price, row.balance);
        received += row.received;
        sold += row.sold;
        written_off += row.written_off;
        value += row.value;
        report.rows.push_back(std::move(row));
    }
    report.total_received = saturate(received);
    report.total_sold = saturate(sold);
    report.total_written_off = saturate(written_off);
    report.total_value = saturate(value);
    return report;
}

Result<std::int64_t> recalculate_stock(db::Connection& c) {
    auto report = stock_state(c, std::nullopt);
    if (!report) return fail(report.error());
    return db::with_transaction(c, [&]() -> Result<std::int64_t> {
        auto set = db::prepare(c, "UPDATE products SET stock = ?1 WHERE id = ?2 AND stock <> ?1");
        if (!set) return fail(set.error());
        std::int64_t changed = 0;
        for (const StockReportRow& row : report->rows) {
            auto n = set->run({row.balance, row.product_id});
            if (!n) return fail(n.error());
            changed += *n;
        }
        return changed;
    });
}

}  // namespace kestrova
