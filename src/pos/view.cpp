/*
 * Turns Core's sale in progress into the PosView the page draws, and builds the product shelf for
 * a search. build_pos_view reads the cart, the discount, the settings and the lookups, formatting
 * every amount with the shop's currency symbol. pos_products marks each product with its stock
 * badge, its category colours and the quantity already in the cart. Neither function changes the
 * cart or the settings.
 */
#include "pos/view.h"

#include <algorithm>

#include "db/products.h"
#include "documents/mail/transport.h"
#include "i18n/i18n.h"
#include "pos/amount.h"

namespace kestrova {

namespace {

// Linear search; an empty id, or an id not in the lookups, gives null.
const Customer* find_customer(const Lookups& lookups, std::optional<std::int64_t> id) {
    if (!id) return nullptr;
    for (const Customer& c : lookups.customers)
        if (c.id == *id) return &c;
    return nullptr;
}

const Category* find_category(const Lookups& lookups, std::optional<std::int64_t> id) {
    if (!id) return nullptr;
    for (const Category& c : lookups.categories)
        if (c.id == *id) return &c;
    return nullptr;
}

}  // namespace

// True exactly when mail_config yields a configuration.
bool mail_settings_usable(const Settings& settings) {
    return mail::mail_config(settings).has_value();
}

PosView build_pos_view(const Core& core) {
    const Settings& st = core.settings;
    const std::string& cur = st.currency_symbol;
    const CartTotals totals = totals_of(core.pos.cart, core.pos.discount_pct,
                                        core.pos.discount_cents, st.prices_include_vat);

    PosView v;
    v.lines.reserve(core.pos.cart.size());
    for (std::size_t i = 0; i < core.pos.cart.size(); ++i) {
        const CartLine& l = core.pos.cart[i];
        PosLineView lv;
        lv.idx = i;
        lv.product_id = l.product_id;
        lv.name = l.name;
        lv.qty = l.qty;
        lv.price = money_text(cur, l.price);
        lv.price_plain = plain_amount_text(l.price);
        // The product is formed in 128 bits before saturate brings it back to the stored width.
        lv.subtotal = money_text(cur, saturate(static_cast<__int128>(l.price) * l.qty));
        if (l.orig_price) lv.orig_price = money_text(cur, *l.orig_price);
        v.lines.push_back(std::move(lv));
        // The item count sums quantities, not lines: two lines of 3 and 2 give 5.
        v.item_count = saturate(static_cast<__int128>(v.item_count) + l.qty);
    }
    v.empty = core.pos.cart.empty();
    v.subtotal = money_text(cur, totals.subtotal);
    v.discount = money_text(cur, totals.discount);
    v.discount_label = discount_label(core.pos.discount_pct);
    v.discount_raw = totals.discount;
    v.discount_pct = core.pos.discount_pct;
    v.discount_input = discount_input_text(core.pos.discount_pct, core.pos.discount_cents);
    // The recap clamps the raw discount itself, so its rows match the totals.
    const auto rows = vat_recap(
        core.pos.cart, raw_discount(core.pos.cart, core.pos.discount_pct, core.pos.discount_cents),
        st.prices_include_vat);
    for (const VatRecapLine& r : rows)
        v.vat_lines.push_back(
            {vat_line_label(r.rate, st.prices_include_vat), money_text(cur, r.vat)});
    v.total = money_text(cur, totals.total);
    v.total_raw = totals.total;
    v.total_plain = plain_amount_text(totals.total);
    v.currency = cur;

    v.customer_id = core.pos.customer_id;
    v.walk_in = walk_in_label(st.walk_in_name);
    const Customer* chosen = find_customer(core.lookups, core.pos.customer_id);
    // The chosen customer is looked up among all customers, so a customer who is not a buyer still
    // names the sale, even though that customer is left out of the option list.
    v.customer_label = chosen ? chosen->name : v.walk_in;
    for (const Customer& c : core.lookups.customers) {
        if (c.is_buyer) v.customers.push_back({c.id, customer_option_label(c.company, c.name)});
    }
    if (chosen) v.customer_email = chosen->email;

    if (st.current_seller) {
        for (const Seller& s : core.lookups.sellers) {
            // A current seller not found among the sellers leaves v.seller at its default.
            if (s.id != *st.current_seller) continue;
            v.seller = PosSellerView{s.id, seller_full_name(s.first_name, s.last_name),
                                     seller_initials(s.first_name, s.last_name), s.tax_number};
            break;
        }
    }
    v.has_sellers = !core.lookups.sellers.empty();
    v.quick_discounts = parse_quick_discounts(st.quick_discounts);
    v.smtp_ok = mail_settings_usable(st);
    v.payment_open = core.pos.payment_open;
    v.fiscal = st.fiscal.enabled;
    // A change not announced yet is announced by the next refresh, which every command that
    // answers a view runs before its answer.
    v.seq = core.pos_seq + (core.changed ? 1 : 0);
    v.categories.reserve(core.lookups.categories.size());
    for (const Category& c : core.lookups.categories) {
        const auto [r, g, b] = c.color;
        v.categories.push_back({c.id, c.name, color_hex(r, g, b), text_color(r, g, b)});
    }
    return v;
}

std::string_view stock_badge(std::int64_t stock, std::int64_t low_stock) {
    std::int64_t t = low_stock / 2;
    // Example: low_stock 10 gives a threshold of 5, so stock 4 is red, 7 is amber and 10 is green.
    // low_stock 3 gives a threshold of 1, since 3/2 is 1. low_stock 0 makes every stock of 1 or
    // more green.
    if (t < 2) t = 1;
    if (stock < t) return "red";
    if (stock < low_stock) return "amber";
    return "green";
}

std::vector<ProductTile> pos_products(Core& core, std::string_view search) {
    std::vector<ProductTile> out;
    auto products = db::search_products(core.db, search);
    // A failed query gives an empty shelf, the same as a search with no match.
    if (!products) return out;
    out.reserve(products->size());
    const std::string& cur = core.settings.currency_symbol;
    for (const db::Product& p : *products) {
        ProductTile t;
        t.id = p.id;
        t.name = p.name;
        t.barcode = p.barcode.value_or("");
        t.price = money_text(cur, p.price);
        t.stock = p.stock;
        t.badge = stock_badge(p.stock, p.low_stock);
        if (const Category* c = find_category(core.lookups, p.category_id)) {
            const auto [r, g, b] = c->color;
            t.color = color_hex(r, g, b);
            t.text = text_color(r, g, b);
        } else {
            // Without a category, the tile gets no background colour and a fixed text colour.
            t.text = "#1c1c20";
        }
        // With negative stock allowed, every product is sellable, even at zero stock or below.
        t.sellable = core.settings.allow_negative_stock || p.stock > 0;
        for (const CartLine& l : core.pos.cart) {
            if (l.product_id == p.id) {
                // Only the first matching cart line's quantity is shown.
                t.in_cart = l.qty;
                break;
            }
        }
        t.category_id = p.category_id;
        out.push_back(std::move(t));
    }
    return out;
}

}  // namespace kestrova
