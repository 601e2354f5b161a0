/*
 * Cart commands on the point-of-sale state: adding units of a product (by id, by cart index or by
 * a scanned code), lowering or removing lines, overriding a line's price, and setting the discount
 * and the customer. Every path that adds units goes through add_product_to_cart, which checks
 * stock and whether the line amount and the whole cart sum still fit in 64-bit cents before it
 * changes anything. Typed prices and discounts are read with parse_amount and turned into whole
 * cents by checked_cents. Each command that changes the cart sets core.changed, and recoverable
 * problems are queued as toasts.
 */
#include "pos/cart.h"
#include "i18n/white_space.h"

#include <cmath>

#include "core/refresh.h"
#include "i18n/i18n.h"
#include "pos/amount.h"

namespace kestrova {

namespace {

// Returns the first line for the product; adding a product that is already in the cart grows its
// line instead of creating a second one.
CartLine* line_of_product(Core& core, std::int64_t product_id) {
    for (CartLine& l : core.pos.cart)
        if (l.product_id == product_id) return &l;
    return nullptr;
}

// Whether the cart's sum still fits after one line's amount changes from `old_amount` to
// `new_amount` (both already known to fit).
bool cart_sum_fits(const Core& core, const CartLine* changed, std::int64_t new_amount) {
    // Sums every other line in 128 bits, so no price-times-quantity product can overflow during
    // the check, then adds new_amount in place of the changed line (or on top of all lines when
    // changed is null). Example: lines of 1000 and 2500 cents, with the second changed to 3000,
    // give 4000.
    __int128 sum = 0;
    for (const CartLine& l : core.pos.cart) {
        if (&l == changed) continue;
        sum += static_cast<__int128>(l.price) * l.qty;
    }
    sum += new_amount;
    return sum >= INT64_MIN && sum <= INT64_MAX;
}

std::string invalid_price() {
    return std::string(tr("Invalid price"));
}
std::string invalid_discount() {
    return std::string(tr("Invalid discount"));
}

// Whole cents of a typed amount (halves away from zero), or nothing when they cannot be held
// in 64 bits: such an amount is refused, never capped.
std::optional<std::int64_t> checked_cents(double value) {
    const double cents = value * 100.0;
    // The negated comparison also refuses NaN and infinities; 2^63 is the first magnitude an int64
    // cannot hold. Example: 12.5 gives 1250 cents.
    if (!(std::fabs(std::round(cents)) < 9223372036854775808.0)) return std::nullopt;
    return round_cents(cents);
}

}  // namespace

double product_vat_rate(const Lookups& lookups, const Settings& settings,
                        const db::Product& product) {
    const auto& classes = lookups.vat_classes;
    if (product.vat_class_id) {
        for (const VatClass& v : classes)
            if (v.id == *product.vat_class_id) return v.rate;
    }
    for (const VatClass& v : classes)
        if (v.id == settings.default_vat_class) return v.rate;
    // With no VAT classes loaded at all, the rate is 0.
    return classes.empty() ? 0.0 : classes.front().rate;
}

Result<void> add_product_to_cart(Core& core, const db::Product& product) {
    CartLine* existing = line_of_product(core, product.id);
    std::int64_t have = existing ? existing->qty : 0;
    // The new quantity is one more than the line already holds; an overflow here is reported as an
    // invalid price.
    const auto next = checked_add(have, 1);
    if (!next) return fail(invalid_price());
    const std::int64_t wanted = *next;
    // The whole wanted quantity is compared with stock, not just the added unit, and negative
    // stock is shown as 0. Example: stock 2 with a line of 2 refuses the third unit.
    if (!core.settings.allow_negative_stock && product.stock < wanted)
        return fail(tr_fmt("{0}: only {1} in stock",
                           {product.name, std::max<std::int64_t>(product.stock, 0)}));
    // An existing line keeps its own, possibly overridden price, so growing it uses that price
    // rather than the product's current one.
    const std::int64_t price = existing ? existing->price : product.price;
    auto amount = checked_line_amount(price, wanted);
    if (!amount || !cart_sum_fits(core, existing, *amount)) return fail(invalid_price());
    if (existing) {
        existing->qty = wanted;
    } else {
        CartLine l;
        l.name = product.name;
        l.product_id = product.id;
        l.price = product.price;
        l.qty = 1;
        // The VAT rate is fixed when the line is created; growing the line later does not look it
        // up again.
        l.vat_rate = product_vat_rate(core.lookups, core.settings, product);
        core.pos.cart.push_back(std::move(l));
    }
    core.changed = true;
    return ok();
}

Result<void> add_product_by_id(Core& core, std::int64_t product_id) {
    auto product = db::load_product(core.db, product_id);
    if (!product || !*product) return fail(std::string(tr("Product not found")));
    return add_product_to_cart(core, **product);
}

void add_product_id_to_cart(Core& core, std::int64_t product_id) {
    // While the payment dialog is open the cart is frozen, so additions by id, by increment or
    // through cart_add are dropped without a toast.
    if (core.pos.payment_open) return;
    if (auto added = add_product_by_id(core, product_id); !added)
        queue_toast(core, added.error(), false);
}

void cart_add(Core& core, std::int64_t product_id) {
    add_product_id_to_cart(core, product_id);
}

void cart_inc(Core& core, std::uint64_t idx) {
    // Incrementing reloads the product, so the stock and overflow checks apply exactly as they do
    // for a new addition.
    if (idx < core.pos.cart.size()) add_product_id_to_cart(core, core.pos.cart[idx].product_id);
}

void cart_dec(Core& core, std::uint64_t idx) {
    if (idx < core.pos.cart.size()) {
        // Decrementing the last unit removes the whole line.
        if (core.pos.cart[idx].qty > 1) {
            --core.pos.cart[idx].qty;
        } else {
            core.pos.cart.erase(core.pos.cart.begin() + static_cast<std::ptrdiff_t>(idx));
        }
    }
    core.changed = true;
}

void cart_remove(Core& core, std::uint64_t idx) {
    if (idx >= core.pos.cart.size()) return;
    core.pos.cart.erase(core.pos.cart.begin() + static_cast<std::ptrdiff_t>(idx));
    core.changed = true;
}

void cart_clear(Core& core) {
    core.pos.cart.clear();
    // Clearing also drops both kinds of discount, but keeps the chosen customer.
    core.pos.discount_cents = 0;
    core.pos.discount_pct.reset();
    core.changed = true;
}

void cart_set_price(Core& core, std::uint64_t idx, std::string_view text) {
    if (idx >= core.pos.cart.size()) return;
    CartLine& line = core.pos.cart[idx];
    const auto value = parse_amount(text);
    // A value whose cents do not fit, or whose line amount or cart sum would overflow, is
    // refused like any other invalid price instead of wrapping.
    const auto cents = value ? checked_cents(*value) : std::nullopt;
    // Each of the three refusals below leaves the line unchanged and only queues a toast.
    if (!cents) {
        queue_toast(core, invalid_price(), false);
        return;
    }
    const std::int64_t price = *cents;
    // A price of zero is accepted; only negative prices are refused.
    if (price < 0) {
        queue_toast(core, invalid_price(), false);
        return;
    }
    auto amount = checked_line_amount(price, line.qty);
    if (!amount || !cart_sum_fits(core, &line, *amount)) {
        queue_toast(core, invalid_price(), false);
        return;
    }
    // orig_price holds the price the line had before its first override. Example: a line at 500
    // set to 450 gets orig_price 500; setting 500 again clears it, so the line no longer counts as
    // overridden.
    const std::int64_t base = line.orig_price.value_or(line.price);
    line.price = price;
    if (price != base) {
        line.orig_price = base;
    } else {
        line.orig_price.reset();
    }
    core.changed = true;
}

bool cart_scan(Core& core, std::string_view code) {
    const std::string_view scanned = trim_white_space(code);
    if (scanned.empty()) return false;
    std::optional<db::Product> product;
    // A barcode match wins; otherwise a text search is used only when it finds exactly one
    // product, so an ambiguous code is refused.
    if (auto byCode = db::find_product_by_barcode(core.db, scanned); byCode && *byCode) {
        product = std::move(**byCode);
    } else if (auto hits = db::search_products(core.db, scanned); hits && hits->size() == 1) {
        product = std::move(hits->front());
    }
    if (!product) {
        queue_toast(core, tr_fmt("No unique product for '{0}'", {scanned}), false);
        return false;
    }
    // A refused addition is toasted, but the scan still answers true because a product was found.
    if (auto added = add_product_to_cart(core, *product); !added)
        queue_toast(core, added.error(), false);
    return true;
}

Result<void> set_discount(Core& core, std::string_view text, bool pct) {
    // Marked changed before any check, so even a refused entry leads to a refresh.
    core.changed = true;
    std::string_view t = trim_white_space(text);
    if (t.empty()) {
        core.pos.discount_cents = 0;
        core.pos.discount_pct.reset();
        return ok();
    }
    if (pct) {
        while (!t.empty() && t.back() == '%') t.remove_suffix(1);
        // Trailing percent signs are stripped first, so "10%" and "10" mean the same. A percentage
        // of 0 clears the discount just as an empty text does, and setting either kind of discount
        // resets the other.
        const auto p = parse_amount(t);
        if (!p || !(*p >= 0.0 && *p <= 100.0)) return fail(invalid_discount());
        core.pos.discount_cents = 0;
        if (*p > 0.0) {
            core.pos.discount_pct = *p;
        } else {
            core.pos.discount_pct.reset();
        }
        return ok();
    }
    const auto a = parse_amount(t);
    const auto cents = a ? checked_cents(*a) : std::nullopt;
    // A fixed discount must be whole, non-negative cents that fit in 64 bits; on refusal the
    // earlier discount stays.
    if (!cents || *cents < 0) return fail(invalid_discount());
    core.pos.discount_cents = *cents;
    core.pos.discount_pct.reset();
    return ok();
}

void set_customer(Core& core, std::optional<std::int64_t> customer_id) {
    core.pos.customer_id.reset();
    if (customer_id) {
        for (const Customer& c : core.lookups.customers) {
            // Only a known customer marked as a buyer is kept; any other id leaves the sale
            // without a customer.
            if (c.id == *customer_id && c.is_buyer) {
                core.pos.customer_id = customer_id;
                break;
            }
        }
    }
    core.changed = true;
}

void set_payment_open(Core& core, bool open) {
    core.pos.payment_open = open;
}

}  // namespace kestrova
