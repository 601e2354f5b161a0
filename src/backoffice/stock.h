#pragma once
// The stock state of a day: every product's stock as the documents tell it (received on posted
// goods received notes, minus sold, minus written off on posted write-offs, every document dated
// up to and including the day), valued at the purchase price. Feeds the stock report on the page,
// the stock report PDF and the stock recalculation.
//   auto report = stock_state(core.db, std::nullopt);  // today
//   auto changed = recalculate_stock(core.db);         // stored stock := today's balance
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "json/record.h"
#include "json/result.h"

namespace kestrova {

struct StockReportRow {
    std::int64_t product_id = 0;
    std::string code;  // the barcode; "" when none
    std::string name;
    std::string unit;  // "kos" when none
    std::int64_t received = 0;
    std::int64_t sold = 0;
    std::int64_t written_off = 0;
    std::int64_t balance = 0;         // received − sold − written off
    std::int64_t current = 0;         // the stock stored on the product now, whatever the day
    std::int64_t purchase_price = 0;  // cents; 0 when none
    std::int64_t value = 0;           // purchase price × balance, cents

    bool operator==(const StockReportRow&) const = default;
};

struct StockReport {
    std::string date;  // the day as typed (trimmed)
    bool is_today = false;
    std::vector<StockReportRow> rows;  // product names without regard to ASCII case
    std::int64_t total_received = 0;
    std::int64_t total_sold = 0;
    std::int64_t total_written_off = 0;
    std::int64_t total_value = 0;

    bool operator==(const StockReport&) const = default;
};

// The state of `date` (none, empty or blank: today). A day that is not a strict "YYYY-MM-DD"
// fails with "Date must be in the format YYYY-MM-DD" (English; callers translate); a storage
// failure with its own text. Sums stop at the 64-bit limits.
Result<StockReport> stock_state(db::Connection& c, const std::optional<std::string>& date);

// Overwrites the stored stock of every product of today's state with its balance, in one
// transaction; the number of products whose stock changed. A failure changes nothing.
Result<std::int64_t> recalculate_stock(db::Connection& c);

inline const auto& json_spec(json::Tag<StockReportRow>) {
    using R = StockReportRow;
    static const auto spec = json::record<R>(
        "struct StockReportRow", json::required("product_id", &R::product_id),
        json::required("code", &R::code), json::required("name", &R::name),
        json::required("unit", &R::unit), json::required("received", &R::received),
        json::required("sold", &R::sold), json::required("written_off", &R::written_off),
        json::required("balance", &R::balance), json::required("current", &R::current),
        json::required("purchase_price", &R::purchase_price), json::required("value", &R::value));
    return spec;
}

inline const auto& json_spec(json::Tag<StockReport>) {
    using R = StockReport;
    static const auto spec =
        json::record<R>("struct StockReport", json::required("date", &R::date),
                        json::required("is_today", &R::is_today), json::required("rows", &R::rows),
                        json::required("total_received", &R::total_received),
                        json::required("total_sold", &R::total_sold),
                        json::required("total_written_off", &R::total_written_off),
                        json::required("total_value", &R::total_value));
    return spec;
}

}  // namespace kestrova
