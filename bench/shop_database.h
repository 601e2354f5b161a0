#pragma once
// The storage benchmark's shop database, shared by the benchmarks that need a shop-sized history.
#include <cstdint>

#include "db/database.h"
#include "json/result.h"

namespace kestrova::bench {

inline constexpr std::int64_t sales_count = 300'000;
inline constexpr std::int64_t lines_per_sale = 4;
inline constexpr std::int64_t customer_count = 5'000;
inline constexpr std::int64_t invoice_count = 3'000;

// Fills a database made by setup_database: the products of shop_products.h, the customers, the
// sales with their lines (80 % numbered PP1-BLAG1-n, 40 % with fiscal data) and the invoices,
// in one transaction.
Result<void> insert_shop(db::Connection& c);

}  // namespace kestrova::bench
