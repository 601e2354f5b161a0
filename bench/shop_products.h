#pragma once
// The storage benchmark's 20,000 products, shared by the benchmarks that need a shop-sized
// catalogue: names of two words and a weight, 13-digit codes, one product in 50 retired.
#include <cstddef>
#include <cstdint>
#include <string>

#include "db/database.h"
#include "json/result.h"

namespace kestrova::bench {

inline constexpr std::int64_t product_count = 20'000;

// The product words ("Milk", "Bread", ...).
extern const char* const words[];
extern const std::size_t word_count;

// The code of product i.
std::string barcode_of(std::int64_t i);

// Replaces the products with the generated ones, inside the caller's transaction if any.
Result<void> insert_products(db::Connection& c);

}  // namespace kestrova::bench
