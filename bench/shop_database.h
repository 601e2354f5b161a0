#pragma once
// The storage benchmark's shop database, shared by the benchmarks that need a shop-sized history.
#include <cstdint>
#include <filesystem>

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

// A new database file holding the shop, with the query indexes start-up makes and fresh
// statistics: what the benchmarks copy for a shop of their own.
Result<void> write_shop_file(const std::filesystem::path& file);

// `notes` goods received notes of 20 lines over the products, dated through 2025 from 40
// suppliers: all posted, or every third a draft `with_drafts`; line quantities from `min_qty` to
// `min_qty` + 6. Inside the caller's transaction if any.
Result<void> insert_grn_notes(db::Connection& c, std::int64_t notes, bool with_drafts, int min_qty);

}  // namespace kestrova::bench
