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
#include "json/result.h"
#include "models/reports.h"  // StockReport, StockReportRow

namespace kestrova {

// The state of `date` (none, empty or blank: today). A day that is not a strict "YYYY-MM-DD"
// fails with "Date must be in the format YYYY-MM-DD" (English; callers translate); a storage
// failure with its own text. Sums stop at the 64-bit limits.
Result<StockReport> stock_state(db::Connection& c, const std::optional<std::string>& date);

// Overwrites the stored stock of every product of today's state with its balance, in one
// transaction; the number of products whose stock changed. A failure changes nothing.
Result<std::int64_t> recalculate_stock(db::Connection& c);

}  // namespace kestrova
