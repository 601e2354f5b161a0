/*
 * Binds the sale screen's commands to their handlers: each wrapper runs its cart, view or checkout
 * call on the locked Core and returns JSON text. Most cart edits answer with the rebuilt POS view
 * so the page can redraw from the reply itself. Each registration passes refresh or no_refresh as
 * locked's second argument; boot, pos_products and sales_list pass no_refresh.
 */
#include "pos/pos_commands.h"

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"
#include "pos/cart.h"
#include "pos/checkout.h"
#include "pos/sale_history.h"
#include "pos/start_commands.h"
#include "pos/view.h"

namespace kestrova {

namespace {

using Text = std::string;
using Index = std::uint64_t;

// Named values for locked's second argument, so each table line reads by its purpose rather than a
// bare true or false.
constexpr bool refresh = true;
constexpr bool no_refresh = false;

// Built after the edit has run, so a cart command's reply already shows its change.
Result<std::string> view_of(const Core& core) {
    return json::to_json(build_pos_view(core));
}

Result<std::string> boot_command(Locked& c) {
    return boot_json(c.core);
}

Result<std::string> set_language_command(Locked& c, Text code) {
    set_language(c.core, code);
    return std::string("null");
}

Result<std::string> pos_state_command(Locked& c) {
    return view_of(c.core);
}

Result<std::string> pos_products_command(Locked& c, Text search) {
    return json::to_json(pos_products(c.core, search));
}

Result<std::string> cart_scan_command(Locked& c, Text code) {
    // Answers a JSON boolean, not the view, carrying cart_scan's own result.
    return std::string(cart_scan(c.core, code) ? "true" : "false");
}

Result<std::string> cart_add_command(Locked& c, std::int64_t product_id) {
    cart_add(c.core, product_id);
    return view_of(c.core);
}

Result<std::string> cart_inc_command(Locked& c, Index idx) {
    cart_inc(c.core, idx);
    return view_of(c.core);
}

Result<std::string> cart_dec_command(Locked& c, Index idx) {
    cart_dec(c.core, idx);
    return view_of(c.core);
}

Result<std::string> cart_remove_command(Locked& c, Index idx) {
    cart_remove(c.core, idx);
    return view_of(c.core);
}

Result<std::string> cart_clear_command(Locked& c) {
    cart_clear(c.core);
    return view_of(c.core);
}

Result<std::string> cart_set_price_command(Locked& c, Index idx, Text text) {
    cart_set_price(c.core, idx, text);
    return view_of(c.core);
}

Result<std::string> set_customer_command(Locked& c, std::optional<std::int64_t> customer_id) {
    set_customer(c.core, customer_id);
    return view_of(c.core);
}

Result<std::string> set_discount_command(Locked& c, Text text, bool pct) {
    // A discount the cart refuses fails the command with its error and skips the view; the other
    // cart edits here have no failure path.
    if (auto r = set_discount(c.core, text, pct); !r) return fail(r.error());
    return view_of(c.core);
}

Result<std::string> payment_open_command(Locked& c, bool open) {
    // Only the flag is stored; the reply is null and the page sees the change through the refresh.
    set_payment_open(c.core, open);
    return std::string("null");
}

Result<std::string> complete_sale_command(Locked& c, Text method, Text tendered, Text output,
                                          std::optional<Text> email) {
    // A missing email key becomes empty text before complete_sale sees it.
    return json::to_json(complete_sale(c, method, tendered, output, email.value_or("")));
}

Result<std::string> sales_list_command(Locked& c) {
    return sales_list(c.core);
}

}  // namespace

void add_pos_commands(CommandTable& t) {
    // Start-up, view and cart.
    t.add(locked("boot", no_refresh, boot_command));
    t.add(locked("set_language", refresh, set_language_command, key<Text>("code")));
    t.add(locked("pos_state", refresh, pos_state_command));
    t.add(locked("pos_products", no_refresh, pos_products_command, key<Text>("search")));
    t.add(locked("cart_scan", refresh, cart_scan_command, key<Text>("code")));
    t.add(locked("cart_add", refresh, cart_add_command, key<std::int64_t>("product_id")));
    t.add(locked("cart_inc", refresh, cart_inc_command, key<Index>("idx")));
    t.add(locked("cart_dec", refresh, cart_dec_command, key<Index>("idx")));
    t.add(locked("cart_remove", refresh, cart_remove_command, key<Index>("idx")));
    t.add(locked("cart_clear", refresh, cart_clear_command));
    t.add(locked("cart_set_price", refresh, cart_set_price_command, key<Index>("idx"),
                 key<Text>("text")));
    t.add(locked("set_customer", refresh, set_customer_command,
                 key<std::optional<std::int64_t>>("customer_id")));
    t.add(
        locked("set_discount", refresh, set_discount_command, key<Text>("text"), key<bool>("pct")));
    t.add(locked("payment_open", refresh, payment_open_command, key<bool>("open")));

    // Checkout and sale history.
    t.add(locked("complete_sale", refresh, complete_sale_command, key<Text>("method"),
                 key<Text>("tendered"), key<Text>("output"), key<std::optional<Text>>("email")));
    t.add(locked("sales_list", no_refresh, sales_list_command));
    t.add(locked("sale_pdf", refresh, sale_pdf_command, key<std::int64_t>("id")));
    t.add(locked("sale_email", refresh, sale_email_command, key<std::int64_t>("id"),
                 key<Text>("to")));
}

}  // namespace kestrova
