// The cart commands through the dispatcher on a real database: the failure table, the edge
// list, the toasts and the refresh on every path.
#include <gtest/gtest.h>

#include "core/refresh.h"
#include "support.h"

using namespace kestrova;
using kestrova::test::Backend;
using kestrova::test::Event;

namespace {

// A shop with known products. VAT classes are the sample ones (22, 9.5, 5, 0 %); the default
// class is the one of 9.5 %.
struct Shop : Backend {
    std::int64_t reduced_class = 0;

    Shop() {
        exec("DELETE FROM products;");
        core().settings.allow_negative_stock = false;
        for (const auto& v : core().lookups.vat_classes)
            if (v.rate == 9.5) reduced_class = v.id;
        core().settings.default_vat_class = reduced_class;
        exec(
            "INSERT INTO products(id, name, barcode, price, stock, low_stock, vat_class_id, "
            "active) VALUES "
            "(1, 'Coffee', '111', 250, 10, 5, NULL, 1),"
            "(2, 'Last Unit', '222', 1000, 1, 5, NULL, 1),"
            "(3, 'Negative Stock', '333', 500, -3, 5, NULL, 1),"
            "(4, 'Green Tea', '444', 300, 50, 5, " +
            std::to_string(core().lookups.vat_classes.front().id) +
            ", 1),"
            "(5, 'Black Tea', '555', 320, 50, 5, 999, 1),"
            "(6, 'Gold Bar', '666', 4611686018427387904, 100, 5, NULL, 1),"
            "(7, 'Old Stock', '777', 100, 10, 5, NULL, 0);");
        // The first customer stays a buyer; a supplier-only customer is added.
        exec(
            "INSERT INTO customers(id, name, is_buyer, is_supplier) VALUES (50, 'Wholesale Ltd', "
            "0, 1);");
        reload_lookup_lists(core());
        shell->take();
    }

    json::Json cart() { return ok("pos_state")["lines"]; }
    std::vector<Event> events() { return shell->take(); }
};

std::string toast(bool ok, std::string_view msg) {
    return std::string("{\"ok\":") + (ok ? "true" : "false") + ",\"msg\":\"" + std::string(msg) +
           "\"}";
}

}  // namespace

TEST(CartCommands, AddingAndStock) {
    Shop s;
    auto v = s.ok("cart_add", R"({"product_id":1})");
    EXPECT_EQ(v["lines"].size(), 1u);
    // The answer carries the number of the event that announces it; a page showing that answer
    // knows the event's change is drawn.
    EXPECT_EQ(v["seq"], 1);
    EXPECT_EQ(s.events(), (std::vector<Event>{{"pos-changed", R"({"seq":1})"}}));
    EXPECT_EQ(s.ok("pos_state")["seq"], 1);
    EXPECT_TRUE(s.events().empty());
    v = s.ok("cart_add", R"({"product_id":1})");
    ASSERT_EQ(v["lines"].size(), 1u);
    EXPECT_EQ(v["lines"][0]["qty"], 2);

    // The last unit can be sold once.
    s.ok("cart_add", R"({"product_id":2})");
    s.events();
    v = s.ok("cart_add", R"({"product_id":2})");
    EXPECT_EQ(v["lines"][1]["qty"], 1);
    EXPECT_EQ(s.events(),
              (std::vector<Event>{{"toast", toast(false, "Last Unit: only 1 in stock")}}));
    // Stock below zero reads as 0 in the message; a name is never read as a template.
    s.exec("UPDATE products SET name = 'Tea {1}' WHERE id = 3;");
    s.ok("cart_add", R"({"product_id":3})");
    EXPECT_EQ(s.events(),
              (std::vector<Event>{{"toast", toast(false, "Tea {1}: only 0 in stock")}}));
    // Unknown product; the active mark is not tested by id.
    v = s.ok("cart_add", R"({"product_id":404})");
    EXPECT_EQ(v["lines"].size(), 2u);
    EXPECT_EQ(s.events(), (std::vector<Event>{{"toast", toast(false, "Product not found")}}));
    s.ok("cart_add", R"({"product_id":7})");
    EXPECT_EQ(s.cart().size(), 3u);
    // With negative stock allowed the stock is not checked.
    s.core().settings.allow_negative_stock = true;
    s.ok("cart_add", R"({"product_id":3})");
    EXPECT_EQ(s.cart().size(), 4u);
}

TEST(CartCommands, VatRateFallbacks) {
    Shop s;
    s.ok("cart_add", R"({"product_id":4})");  // own class: the first (22 %)
    s.ok("cart_add", R"({"product_id":5})");  // deleted class: the default class (9.5 %)
    s.ok("cart_add", R"({"product_id":1})");  // no class: the default class
    auto& cart = s.core().pos.cart;
    EXPECT_EQ(cart[0].vat_rate, 22.0);
    EXPECT_EQ(cart[1].vat_rate, 9.5);
    EXPECT_EQ(cart[2].vat_rate, 9.5);
    s.core().settings.default_vat_class = 12345;  // not listed: the first class
    s.ok("cart_clear");
    s.ok("cart_add", R"({"product_id":1})");
    EXPECT_EQ(cart[0].vat_rate, 22.0);
    s.core().lookups.vat_classes.clear();
    s.ok("cart_clear");
    s.ok("cart_add", R"({"product_id":1})");
    EXPECT_EQ(cart[0].vat_rate, 0.0);
}

TEST(CartCommands, IncrementKeepsTheLineAsCreated) {
    Shop s;
    s.ok("cart_add", R"({"product_id":1})");
    s.ok("cart_set_price", R"({"idx":0,"text":"3,10"})");
    s.exec("UPDATE products SET price = 999, name = 'Renamed' WHERE id = 1;");
    auto v = s.ok("cart_inc", R"({"idx":0})");
    EXPECT_EQ(v["lines"][0]["qty"], 2);
    EXPECT_EQ(v["lines"][0]["name"], "Coffee");
    EXPECT_EQ(v["lines"][0]["price_plain"], "3.10");
    EXPECT_EQ(v["lines"][0]["orig_price"], "\u20a62.50");
    // The product is reloaded, so the stock check sees the current stock.
    s.exec("UPDATE products SET stock = 2 WHERE id = 1;");
    s.events();
    s.ok("cart_inc", R"({"idx":0})");
    EXPECT_EQ(s.events(),
              (std::vector<Event>{{"toast", toast(false, "Renamed: only 2 in stock")}}));
    // Out of range: nothing, no message, no "pos-changed".
    s.ok("cart_inc", R"({"idx":5})");
    EXPECT_TRUE(s.events().empty());
    s.exec("DELETE FROM products WHERE id = 1;");
    s.ok("cart_inc", R"({"idx":0})");
    EXPECT_EQ(s.events(), (std::vector<Event>{{"toast", toast(false, "Product not found")}}));
}

TEST(CartCommands, DecrementAndRemove) {
    Shop s;
    for (int id : {1, 1, 4, 5}) s.ok("cart_add", "{\"product_id\":" + std::to_string(id) + "}");
    s.events();
    auto v = s.ok("cart_dec", R"({"idx":0})");
    EXPECT_EQ(v["lines"][0]["qty"], 1);
    v = s.ok("cart_dec", R"({"idx":0})");
    ASSERT_EQ(v["lines"].size(), 2u);
    EXPECT_EQ(v["lines"][0]["product_id"], 4);
    EXPECT_EQ(v["lines"][0]["idx"], 0);
    s.events();
    // cart_dec flags a change even out of range; cart_remove does not.
    s.ok("cart_dec", R"({"idx":9})");
    EXPECT_EQ(s.events(),
              (std::vector<Event>{{"pos-changed", pos_changed_json(s.core().pos_seq)}}));
    s.ok("cart_remove", R"({"idx":9})");
    EXPECT_TRUE(s.events().empty());
    v = s.ok("cart_remove", R"({"idx":0})");
    ASSERT_EQ(v["lines"].size(), 1u);
    EXPECT_EQ(v["lines"][0]["product_id"], 5);
}

TEST(CartCommands, SetPrice) {
    Shop s;
    s.ok("cart_add", R"({"product_id":1})");
    s.events();
    struct Case {
        std::string text;
        std::optional<std::int64_t> price;  // none: refused with "Invalid price"
    };
    const std::vector<Case> cases = {
        {"2,75", 275},
        {"1.234", 123400},
        {"", 0},
        {"   ", 0},
        {"abc", std::nullopt},
        {"-1", std::nullopt},
        {"10%", std::nullopt},
        {",005", 1},
        {"0,005", 500},
        {"90000000000000000", 9000000000000000000},
        {"92233720368547758,08", std::nullopt},
        {"1e30", std::nullopt},
        {"nan", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::int64_t before = s.core().pos.cart[0].price;
        s.ok("cart_set_price", json::Json({{"idx", 0}, {"text", c.text}}).dump());
        auto ev = s.events();
        if (c.price) {
            EXPECT_EQ(s.core().pos.cart[0].price, *c.price);
            EXPECT_EQ(ev,
                      (std::vector<Event>{{"pos-changed", pos_changed_json(s.core().pos_seq)}}));
        } else {
            EXPECT_EQ(s.core().pos.cart[0].price, before);
            EXPECT_EQ(ev, (std::vector<Event>{{"toast", toast(false, "Invalid price")}}));
        }
    }
    // Back to the first price forgets the edit; a second edit keeps the very first price.
    s.ok("cart_set_price", R"({"idx":0,"text":"2.50"})");
    EXPECT_FALSE(s.core().pos.cart[0].orig_price);
    s.ok("cart_set_price", R"({"idx":0,"text":"3"})");
    s.ok("cart_set_price", R"({"idx":0,"text":"4"})");
    EXPECT_EQ(s.core().pos.cart[0].orig_price, 250);
    EXPECT_EQ(s.ok("pos_state")["lines"][0]["orig_price"], "\u20a62.50");
    // Out of range: nothing at all.
    s.events();
    s.ok("cart_set_price", R"({"idx":3,"text":"abc"})");
    EXPECT_TRUE(s.events().empty());
}

// A price whose line amount or cart sum would not fit in 64-bit cents is refused, never wrapped.
TEST(CartCommands, OverflowIsRefusedAsInvalidPrice) {
    Shop s;
    s.core().settings.allow_negative_stock = true;
    s.ok("cart_add", R"({"product_id":6})");  // 2^62 cents
    s.ok("cart_add", R"({"product_id":1})");
    s.events();
    // 2^62 × 2 overflows: the second unit is refused.
    s.ok("cart_add", R"({"product_id":6})");
    EXPECT_EQ(s.core().pos.cart[0].qty, 1);
    EXPECT_EQ(s.events(), (std::vector<Event>{{"toast", toast(false, "Invalid price")}}));
    // The coffee line alone would fit, but not with the gold bar beside it.
    s.ok("cart_set_price", R"({"idx":1,"text":"46116860184273879,04"})");
    EXPECT_EQ(s.core().pos.cart[1].price, 250);
    EXPECT_EQ(s.events(), (std::vector<Event>{{"toast", toast(false, "Invalid price")}}));
    auto v = s.ok("pos_state");
    EXPECT_EQ(v["subtotal"], "\u20a646,116,860,184,273,881.54");
}

TEST(CartCommands, Scan) {
    Shop s;
    EXPECT_EQ(s.ok("cart_scan", R"({"code":"  111 "})"), true);
    EXPECT_EQ(s.core().pos.cart.size(), 1u);
    EXPECT_EQ(s.ok("cart_scan", R"({"code":"Green"})"), true);  // one name hit
    EXPECT_EQ(s.core().pos.cart.size(), 2u);
    s.events();
    EXPECT_EQ(s.ok("cart_scan", R"({"code":" Tea "})"), false);  // two name hits
    EXPECT_EQ(s.events(),
              (std::vector<Event>{{"toast", toast(false, "No unique product for 'Tea'")}}));
    EXPECT_EQ(s.ok("cart_scan", R"({"code":"777"})"), false);  // inactive products are not found
    s.events();
    EXPECT_EQ(s.ok("cart_scan", R"({"code":"   "})"), false);  // nothing, no message
    EXPECT_TRUE(s.events().empty());
    // Found but refused by the stock: still true.
    s.ok("cart_scan", R"({"code":"222"})");
    s.events();
    EXPECT_EQ(s.ok("cart_scan", R"({"code":"222"})"), true);
    EXPECT_EQ(s.events(),
              (std::vector<Event>{{"toast", toast(false, "Last Unit: only 1 in stock")}}));
}

TEST(CartCommands, Discount) {
    Shop s;
    s.ok("cart_add", R"({"product_id":1})");
    struct Case {
        std::string text;
        bool pct;
        bool ok;
        std::optional<double> want_pct;
        std::int64_t want_cents;
    };
    const std::vector<Case> cases = {
        {"10", true, true, 10.0, 0},
        {"12,5%", true, true, 12.5, 0},
        {"10 %", true, true, 10.0, 0},
        {"0", true, true, std::nullopt, 0},
        {"100", true, true, 100.0, 0},
        {"100.5", true, false, 100.0, 0},
        {"-1", true, false, 100.0, 0},
        {"%", true, true, std::nullopt, 0},
        {"12,50", false, true, std::nullopt, 1250},
        {"10%", false, false, std::nullopt, 1250},
        {"0", false, true, std::nullopt, 0},
        {"999999", false, true, std::nullopt, 99999900},
        {"-5", false, false, std::nullopt, 99999900},
        {"  ", false, true, std::nullopt, 0},
        {"5", true, true, 5.0, 0},
        {"", true, true, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + (c.pct ? " pct" : " amount"));
        s.events();
        auto a = s.call("set_discount", json::Json({{"text", c.text}, {"pct", c.pct}}).dump());
        ASSERT_TRUE(a);
        EXPECT_EQ(a->ok, c.ok);
        if (!c.ok) {
            EXPECT_EQ(a->text, "Invalid discount");
        }
        EXPECT_EQ(s.core().pos.discount_pct, c.want_pct);
        EXPECT_EQ(s.core().pos.discount_cents, c.want_cents);
        // The refresh runs and flags a change on every path.
        EXPECT_EQ(s.events(),
                  (std::vector<Event>{{"pos-changed", pos_changed_json(s.core().pos_seq)}}));
    }
    // A fixed discount above the cart shows as the subtotal.
    auto v = s.ok("set_discount", R"({"text":"50","pct":false})");
    EXPECT_EQ(v["discount"], "\u20a62.50");
    EXPECT_EQ(v["total_raw"], 0);
    EXPECT_EQ(v["discount_input"], "50.00");
}

// A fixed discount whose cents cannot be held is refused like any other invalid discount
// (never capped), and whatever discount was set before stays; amounts that fit are unchanged.
TEST(CartCommands, FixedDiscountTooLargeToHoldIsRefused) {
    Shop s;
    s.ok("cart_add", R"({"product_id":1})");
    struct Case {
        std::string text;
        bool pct;
        std::optional<std::int64_t> cents;  // none: refused
    };
    const std::vector<Case> cases = {
        {"1e17", false, std::nullopt},
        {"1E17", false, std::nullopt},
        {"92233720368547758,08", false, std::nullopt},
        {"92233720368547758", false, std::nullopt},  // 2^63 cents once rounded to a double
        {"1e30", false, std::nullopt},
        {"-1e17", false, std::nullopt},
        {"1e17", true, std::nullopt},
        {"90000000000000000", false, 9000000000000000000},
        {"1e16", false, 1000000000000000000},
        {"999999", false, 99999900},
    };
    for (const auto& before : {std::string(R"({"text":"10","pct":true})"),
                               std::string(R"({"text":"12,50","pct":false})")}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.text + (c.pct ? " pct, " : " amount, ") + before);
            s.ok("set_discount", before);
            const auto pct_before = s.core().pos.discount_pct;
            const auto cents_before = s.core().pos.discount_cents;
            const auto lines_before = s.ok("pos_state")["lines"];
            s.events();
            auto a = s.call("set_discount", json::Json({{"text", c.text}, {"pct", c.pct}}).dump());
            ASSERT_TRUE(a);
            if (c.cents) {
                EXPECT_TRUE(a->ok) << a->text;
                EXPECT_EQ(s.core().pos.discount_cents, *c.cents);
                EXPECT_FALSE(s.core().pos.discount_pct);
            } else {
                EXPECT_FALSE(a->ok);
                EXPECT_EQ(a->text, "Invalid discount");
                EXPECT_EQ(s.core().pos.discount_pct, pct_before);
                EXPECT_EQ(s.core().pos.discount_cents, cents_before);
            }
            EXPECT_EQ(s.ok("pos_state")["lines"], lines_before);
        }
    }
}

TEST(CartCommands, CustomerAndClear) {
    Shop s;
    const auto buyer = s.core().lookups.customers.front();
    ASSERT_TRUE(buyer.is_buyer);
    auto v = s.ok("set_customer", "{\"customer_id\":" + std::to_string(buyer.id) + "}");
    EXPECT_EQ(v["customer_label"], buyer.name);
    v = s.ok("set_customer", R"({"customer_id":50})");  // a supplier only
    EXPECT_TRUE(v["customer_id"].is_null());
    s.ok("set_customer", "{\"customer_id\":" + std::to_string(buyer.id) + "}");
    v = s.ok("set_customer", R"({"customer_id":777})");
    EXPECT_TRUE(v["customer_id"].is_null());

    s.ok("set_customer", "{\"customer_id\":" + std::to_string(buyer.id) + "}");
    s.ok("cart_add", R"({"product_id":1})");
    s.ok("set_discount", R"({"text":"10","pct":true})");
    s.ok("payment_open", R"({"open":true})");
    v = s.ok("cart_clear");
    EXPECT_TRUE(v["lines"].empty());
    EXPECT_TRUE(v["discount_pct"].is_null());
    EXPECT_EQ(v["customer_id"], buyer.id);  // the customer and the payment flag stay
    EXPECT_EQ(v["payment_open"], true);
}

TEST(CartCommands, WhileThePaymentDialogIsOpen) {
    Shop s;
    s.ok("cart_add", R"({"product_id":1})");
    s.events();
    EXPECT_TRUE(s.ok("payment_open", R"({"open":true})").is_null());
    // The flag does not flag a view change, but the display shows the cart locked.
    EXPECT_TRUE(s.events().empty());
    EXPECT_TRUE(server::display_snapshot(*s.core().links.display).locked);

    s.ok("cart_add", R"({"product_id":4})");
    s.ok("cart_add", R"({"product_id":404})");
    s.ok("cart_inc", R"({"idx":0})");
    EXPECT_TRUE(s.events().empty());
    EXPECT_EQ(s.core().pos.cart.size(), 1u);
    EXPECT_EQ(s.core().pos.cart[0].qty, 1);
    // The others still act.
    s.ok("cart_scan", R"({"code":"444"})");
    EXPECT_EQ(s.core().pos.cart.size(), 2u);
    s.ok("cart_set_price", R"({"idx":1,"text":"1"})");
    EXPECT_EQ(s.core().pos.cart[1].price, 100);
    s.ok("set_discount", R"({"text":"5","pct":true})");
    EXPECT_EQ(s.core().pos.discount_pct, 5.0);
    s.ok("cart_dec", R"({"idx":1})");
    s.ok("cart_remove", R"({"idx":0})");
    EXPECT_TRUE(s.core().pos.cart.empty());
    s.ok("payment_open", R"({"open":false})");
    EXPECT_FALSE(server::display_snapshot(*s.core().links.display).locked);
}

TEST(ProductShelfCommand, TilesAndCart) {
    Shop s;
    s.exec(
        "INSERT INTO categories(id, name, color, sort) VALUES (1, 'Drinks', '#c86432', 0);"
        "UPDATE products SET category_id = 1 WHERE id = 4;");
    reload_lookup_lists(s.core());
    s.ok("cart_add", R"({"product_id":4})");
    s.events();
    auto raw = s.call("pos_products", R"({"search":"tea"})");
    auto tiles = s.ok("pos_products", R"({"search":"tea"})");
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_NE(
        raw->text.find(
            R"({"id":4,"name":"Green Tea","barcode":"444","price":"₦3.00","stock":50,"badge":"green",)"
            R"("color":"#c86432","text":"#ffffff","sellable":true,"in_cart":1,"category_id":1})"),
        std::string::npos)
        << raw->text;
    EXPECT_TRUE(tiles[0]["color"].is_null());
    EXPECT_EQ(tiles[0]["text"], "#1c1c20");
    auto all = s.ok("pos_products", R"({"search":""})");
    EXPECT_EQ(all.size(), 6u);  // the inactive product is not shelved
    for (const auto& t : all) {
        if (t["id"] == 3) {
            EXPECT_EQ(t["sellable"], false);
            EXPECT_EQ(t["badge"], "red");
        }
    }
    EXPECT_TRUE(s.events().empty());  // no refresh
}
