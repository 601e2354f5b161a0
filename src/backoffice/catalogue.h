#pragma once
// The product catalogue and its categories as the back office keeps them: the rows of the
// products table, the checks and writes of the product dialog, retiring and repricing, and
// saving the edited category list. Plain records and a connection in, results out; the
// commands in backoffice_commands.cpp add the lock, the messages and the refresh.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/core.h"
#include "db/database.h"
#include "db/lookups.h"
#include "db/products.h"
#include "json/result.h"
#include "models/product_in.h"
#include "models/settings.h"

namespace kestrova {

// ---- Products table rows ----

// The price for the edit field: "-" when negative, whole units without grouping, the decimal
// mark ("," for Slovenian, else "."), two digits of cents.
std::string price_plain(std::int64_t cents, bool slovenian);

// The reply of products_admin for these products, in their order: the product's columns, then
// price_fmt, price_plain, vat_rate, vat_explicit and badge (the till's stock badge).
std::string product_admin_rows_json(std::span<const db::Product> products, const Lookups& lookups,
                                    const Settings& settings, bool slovenian);

// The products matching the filter, as products_admin replies them.
Result<std::string> products_admin(Core& core, std::string_view filter);

// ---- Product dialog ----

// The typed price in cents: the decimal input rule, times 100, halves away from zero. Nothing
// when the text is no amount, is negative, or cannot be held in 64-bit cents.
std::optional<std::int64_t> price_from_text(std::string_view text);

// The trimmed low-stock text as a whole number: an optional sign, then ASCII digits only,
// within 64 bits. Nothing otherwise, an empty text included.
std::optional<std::int64_t> low_stock_from_text(std::string_view text);

// Checks the dialog's product in the fixed order (the first failure is the one reply) and
// inserts it, or updates it and carries its code to every goods received note line in one
// transaction. The saved product's id.
Result<std::int64_t> save_product(db::Connection& c, const ProductIn& product);

// Retires a product: inactive and without a code, so the code is free again.
Result<void> retire_product(db::Connection& c, std::int64_t id);

// Sets the sales price; below 1 cent is "Invalid price".
Result<void> set_product_price(db::Connection& c, std::int64_t id, std::int64_t cents);

// ---- Categories ----

// Deletes the `deleted` ids (their products keep no category) and writes every entry of
// `list` with its position as sort, in one transaction. A blank name anywhere writes nothing.
Result<void> save_categories(db::Connection& c, std::span<const db::Category> list,
                             std::span<const std::int64_t> deleted);

// The {"classes", "default_id"} reply of vat_classes.
std::string vat_classes_json(const std::vector<db::VatClass>& classes,
                             std::int64_t default_vat_class);

}  // namespace kestrova
