#include "backoffice/reports.h"

#include <algorithm>
#include <optional>

#include "core/money.h"
#include "db/row_reader.h"
#include "models/checked.h"
#include "models/dates.h"

namespace kestrova {

namespace {

constexpr std::string_view kDateError = "Date must be in the format YYYY-MM-DD";

// The sales of the period are found through the index on created_at (the first two
// conditions only narrow the index range: ?3 is `to` with its last digit raised by one, so every
// text that starts with `to` sorts below it; the third is the period itself). Only the lowest
// and highest id are taken from it: the rows are then read in id order by rowid range, without
// sorting wide rows, and the lines and invoices of that id range come in sale order from their
// sale_id indexes. Sales in the id range but outside the period (a sale stored with an earlier
// or later time than its neighbours) are filtered out, and their lines skipped.
constexpr std::string_view kIdRange =
    "SELECT MIN(id), MAX(id) FROM sales WHERE created_at >= ?1 AND created_at < ?3"
    " AND substr(created_at, 1, 10) BETWEEN ?1 AND ?2";

std::string sales_sql() {
    std::string sql = "SELECT ";
    sql += db::sale_columns;
    sql +=
        " FROM sales s LEFT JOIN customers c ON c.id = s.customer_id"
        " WHERE s.id BETWEEN ?4 AND ?5 AND substr(s.created_at, 1, 10) BETWEEN ?1 AND ?2"
        " ORDER BY s.id";
    return sql;
}

// The line columns come first, in the order a single sale's lines are read, so that a bad
// value is reported with the same column.
constexpr std::string_view kItemsSql =
    "SELECT product_id, name, price, qty, vat_rate, sale_id FROM sale_items"
    " WHERE sale_id BETWEEN ?4 AND ?5 ORDER BY sale_id, id";

constexpr std::string_view kInvoicesSql =
    "SELECT id, service_date, due_date, reference, note, sale_id FROM invoices"
    " WHERE sale_id BETWEEN ?4 AND ?5 ORDER BY sale_id, id";

constexpr int kSaleIdColumn = 5;

Result<db::CartLine> read_item(const db::Row& row) {
    db::CartLine line;
    db::RowReader r(row);
    r(0, line.product_id)(1, line.name)(2, line.price)(3, line.qty)(4, line.vat_rate);
    if (!r) return fail(r.error());
    return line;
}

Result<void> check_invoice(const db::Row& row) {
    db::LinkedInvoice inv;
    db::RowReader r(row);
    r(0, inv.id)(1, inv.service_date)(2, inv.due_date)(3, inv.reference)(4, inv.note);
    if (!r) return fail(r.error());
    return {};
}

// A statement walked alongside the sales: rows ordered by sale id.
struct Cursor {
    db::Statement st;
    bool more = false;

    Result<void> start(db::Connection& c, std::string_view sql, db::Params params) {
        auto p = db::prepare(c, sql);
        if (!p) return fail(p.error());
        st = std::move(*p);
        if (auto b = st.bind(params); !b) return fail(b.error());
        return next();
    }
    Result<void> next() {
        auto m = st.step();
        if (!m) return fail(m.error());
        more = *m;
        return {};
    }
    // The row's sale id; a value that is not an integer (a stray real number) names no sale,
    // and such a row is skipped as a sale's own reading never meets it.
    std::optional<std::int64_t> sale_id() const {
        auto id = st.row().get<std::int64_t>(kSaleIdColumn);
        if (!id) return std::nullopt;
        return *id;
    }
};

}  // namespace

Result<std::pair<std::string, std::string>> sales_report_period(std::string_view from,
                                                                std::string_view to) {
    if (!parse_ymd(from) || !parse_ymd(to)) return fail(std::string(kDateError));
    if (from > to) std::swap(from, to);
    return std::pair{std::string(from), std::string(to)};
}

Result<SalesReport> sales_report(db::Connection& c, std::string_view from, std::string_view to) {
    auto period = sales_report_period(from, to);
    if (!period) return fail(period.error());
    auto& [first_day, last_day] = *period;
    std::string after_last = last_day;
    after_last.back() = static_cast<char>(after_last.back() + 1);  // a digit, so at most ':'
    SalesReportBuilder builder(first_day, last_day);
    using IdPair = std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>;
    auto ids = db::query_row(c, kIdRange, {first_day, last_day, after_last},
                             [](const db::Row& row) -> Result<IdPair> {
                                 auto lo = row.get<std::optional<std::int64_t>>(0);
                                 if (!lo) return fail(lo.error());
                                 auto hi = row.get<std::optional<std::int64_t>>(1);
                                 if (!hi) return fail(hi.error());
                                 return IdPair{*lo, *hi};
                             });
    if (!ids) return fail(ids.error());
    if (!ids->first || !ids->second) return std::move(builder).finish();
    const db::Param params[] = {first_day, last_day, after_last, *ids->first, *ids->second};

    Cursor sales, items, invoices;
    if (auto r = sales.start(c, sales_sql(), params); !r) return fail(r.error());
    if (auto r = items.start(c, kItemsSql, params); !r) return fail(r.error());
    if (auto r = invoices.start(c, kInvoicesSql, params); !r) return fail(r.error());

    db::Sale sale;
    while (sales.more) {
        // As a sale is read on its own: the row, its lines, then its (first) invoice.
        auto row = db::read_sale_row(sales.st.row());
        if (!row) return fail(row.error());
        sale = std::move(*row);
        while (items.more) {
            const auto id = items.sale_id();
            if (id && *id > sale.id) break;
            if (id && *id == sale.id) {
                auto line = read_item(items.st.row());
                if (!line) return fail(line.error());
                sale.items.push_back(std::move(*line));
            }
            if (auto r = items.next(); !r) return fail(r.error());
        }
        bool first_invoice = true;
        while (invoices.more) {
            const auto id = invoices.sale_id();
            if (id && *id > sale.id) break;
            if (id && *id == sale.id && first_invoice) {
                if (auto r = check_invoice(invoices.st.row()); !r) return fail(r.error());
                first_invoice = false;
            }
            if (auto r = invoices.next(); !r) return fail(r.error());
        }
        builder.add(sale);
        if (auto r = sales.next(); !r) return fail(r.error());
    }
    return std::move(builder).finish();
}

SalesReportBuilder::SalesReportBuilder(std::string from, std::string to) {
    report_.from = std::move(from);
    report_.to = std::move(to);
}

void SalesReportBuilder::Tallies::add(std::string_view label, std::int64_t amount) {
    // Neighbouring sales mostly share their day, method and seller: try the last entry first.
    if (last >= list.size() || list[last].label != label) {
        auto [it, added] = index.try_emplace(std::string(label), list.size());
        if (added) {
            last = list.size();
            list.push_back(ReportTally{std::string(label), 1, amount});
            return;
        }
        last = it->second;
    }
    ReportTally& t = list[last];
    t.count = sat_add(t.count, 1);
    t.total = sat_add(t.total, amount);
}

void SalesReportBuilder::add(const db::Sale& sale) {
    SalesReport& r = report_;
    r.count = sat_add(r.count, 1);
    r.subtotal = sat_add(r.subtotal, sale.subtotal);
    r.discount = sat_add(r.discount, sale.discount);
    r.net = sat_add(r.net, sat_sub(sale.total, sale.vat));
    r.vat = sat_add(r.vat, sale.vat);
    r.total = sat_add(r.total, sale.total);
    if (r.first_invoice.empty()) r.first_invoice = sale.invoice_no;
    r.last_invoice = sale.invoice_no;

    const auto recap = vat_recap(sale.items, sale.discount, sale.prices_incl);
    __int128 recap_vat = 0;
    for (const VatRecapLine& row : recap) recap_vat += row.vat;
    if (!recap.empty() && recap_vat == sale.vat) {
        for (const VatRecapLine& row : recap) {
            auto [it, added] =
                buckets_.try_emplace(round_cents(row.rate * 100.0), VatRecapLine{row.rate, 0, 0});
            it->second.base = sat_add(it->second.base, row.base);
            it->second.vat = sat_add(it->second.vat, row.vat);
        }
    } else if (!(recap.empty() && sale.vat == 0)) {
        // The stored VAT cannot be split by rate: the sale goes to "other".
        auto [it, added] = buckets_.try_emplace(-1, VatRecapLine{-1.0, 0, 0});
        it->second.base = sat_add(it->second.base, sat_sub(sale.total, sale.vat));
        it->second.vat = sat_add(it->second.vat, sale.vat);
    }

    payments_.add(sale.payment_method, sale.total);
    sellers_.add(sale.seller_name ? std::string_view(*sale.seller_name) : report_no_seller_label,
                 sale.total);
    days_.add(report_day_label(sale.created_at), sale.total);

    // Products by name only, at their price before the sale's discount.
    for (const db::CartLine& line : sale.items) {
        auto [it, added] = product_index_.try_emplace(line.name, r.products.size());
        if (added) r.products.push_back(ReportProductLine{line.name, 0, 0});
        ReportProductLine& p = r.products[it->second];
        p.qty = sat_add(p.qty, line.qty);
        p.total = sat_add(p.total, sat_mul(line.qty, line.price));
    }

    if (sale.fiscal) {
        const std::string& status = sale.fiscal->status;
        if (status == "ok")
            r.fiscal_ok = sat_add(r.fiscal_ok, 1);
        else if (status == "error")
            r.fiscal_error = sat_add(r.fiscal_error, 1);
        else
            r.fiscal_pending = sat_add(r.fiscal_pending, 1);
    }
}

SalesReport SalesReportBuilder::finish() && {
    SalesReport r = std::move(report_);
    r.vat_lines.reserve(buckets_.size());
    for (auto it = buckets_.rbegin(); it != buckets_.rend(); ++it)
        r.vat_lines.push_back(it->second);

    // Highest total first, then highest quantity, then by name (names are unique here).
    std::sort(r.products.begin(), r.products.end(),
              [](const ReportProductLine& a, const ReportProductLine& b) {
                  if (a.total != b.total) return a.total > b.total;
                  if (a.qty != b.qty) return a.qty > b.qty;
                  return a.name < b.name;
              });
    auto by_total = [](const ReportTally& a, const ReportTally& b) { return a.total > b.total; };
    std::stable_sort(payments_.list.begin(), payments_.list.end(), by_total);
    std::stable_sort(sellers_.list.begin(), sellers_.list.end(), by_total);
    r.payments = std::move(payments_.list);
    r.sellers = std::move(sellers_.list);
    r.days = std::move(days_.list);
    return r;
}

}  // namespace kestrova
