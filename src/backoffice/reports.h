#pragma once
// The sales report of a period of whole days, computed afresh from the stored sales: sums, VAT
// by rate, tallies by payment method, seller and day, product totals and fiscal counts.
//
//   auto r = sales_report(core.db, "2024-05-31", "2024-05-01");  // r->from == "2024-05-01"
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/database.h"
#include "db/sales.h"
#include "json/result.h"
#include "models/reports.h"

namespace kestrova {

// Both texts as strict dates, the earlier first by byte order, each kept as typed; else
// "Date must be in the format YYYY-MM-DD" (untranslated).
Result<std::pair<std::string, std::string>> sales_report_period(std::string_view from,
                                                                std::string_view to);

// The report of the sales whose day (the first ten characters of created_at) lies in the
// period. The period's sales are read in three range queries walked side by side, one sale
// after the other in id order; the first unreadable row ends the report with its error.
Result<SalesReport> sales_report(db::Connection& c, std::string_view from, std::string_view to);

// The report gathered sale by sale, in the order of the sale ids. Sums saturate at the 64-bit
// limits.
class SalesReportBuilder {
public:
    SalesReportBuilder(std::string from, std::string to);
    void add(const db::Sale& sale);
    // The lists in their report order.
    SalesReport finish() &&;

private:
    struct Tallies {
        std::vector<ReportTally> list;
        std::unordered_map<std::string, std::size_t> index;
        std::size_t last = 0;  // the entry met last
        void add(std::string_view label, std::int64_t amount);
    };

    SalesReport report_;
    std::map<std::int64_t, VatRecapLine> buckets_;  // by key round(rate × 100)
    Tallies payments_, sellers_, days_;
    std::unordered_map<std::string, std::size_t> product_index_;
};

}  // namespace kestrova
