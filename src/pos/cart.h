#pragma once
// The cart commands of the point-of-sale screen. Each takes Core locked by the caller and
// leaves the refresh to it; recoverable problems become queued toasts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/core.h"
#include "db/products.h"
#include "json/result.h"

namespace kestrova {

// The VAT rate of a product: its class, else the default class, else the first class, else 0.
double product_vat_rate(const Lookups& lookups, const Settings& settings,
                        const db::Product& product);

// One more unit of the product: a new line, or the product's line grows by one. Refused with
// the stock message when negative stock is not allowed, and with "Invalid price" when the
// line or the cart total would no longer fit in 64-bit cents.
Result<void> add_product_to_cart(Core& core, const db::Product& product);

// Loads the product and adds one unit; "Product not found" when there is no such product,
// else what add_product_to_cart answers. Does not look at the payment dialog.
Result<void> add_product_by_id(Core& core, std::int64_t product_id);

// Loads the product and adds it; nothing at all while the payment dialog is open. Failures are
// queued as toasts.
void add_product_id_to_cart(Core& core, std::int64_t product_id);

void cart_add(Core& core, std::int64_t product_id);
void cart_inc(Core& core, std::uint64_t idx);
void cart_dec(Core& core, std::uint64_t idx);
void cart_remove(Core& core, std::uint64_t idx);
void cart_clear(Core& core);
void cart_set_price(Core& core, std::uint64_t idx, std::string_view text);
// True when a product was found for the code (whether or not a unit was added).
bool cart_scan(Core& core, std::string_view code);
// Fails with "Invalid discount" (translated), also for a fixed amount whose cents cannot be
// held in 64 bits, and then leaves the discount as it was; sets `changed` either way.
Result<void> set_discount(Core& core, std::string_view text, bool pct);
void set_customer(Core& core, std::optional<std::int64_t> customer_id);
void set_payment_open(Core& core, bool open);

}  // namespace kestrova
