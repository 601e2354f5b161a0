// The point-of-sale view as the page receives it, and the shelf's badges.
#include <gtest/gtest.h>

#include "i18n/i18n.h"
#include "json/record.h"
#include "pos/view.h"

using namespace kestrova;

namespace {

// Sets the global ui_language for one test and restores 0 afterwards, so later tests start in
// English (0 is English and 1 is Slovenian here).
struct LanguageGuard {
    explicit LanguageGuard(std::uint8_t l) { ui_language.store(l); }
    ~LanguageGuard() { ui_language.store(0); }
};

// Prices are in cents. The optional orig is the earlier price, shown as orig_price.
CartLine line(std::int64_t id, std::string name, std::int64_t price, std::int64_t qty, double rate,
              std::optional<std::int64_t> orig = std::nullopt) {
    CartLine l;
    l.product_id = id;
    l.name = std::move(name);
    l.price = price;
    l.qty = qty;
    l.vat_rate = rate;
    l.orig_price = orig;
    return l;
}

// A shop with two buyers and a supplier, two sellers (the first one current) and two categories.
Core shop() {
    Core core;
    core.settings = settings_default();
    // Seller 2 is listed first. Its name "  ana " shows trimmed as "ana" with initials "A".
    core.settings.current_seller = 2;
    Customer ana;
    ana.id = 1;
    ana.name = "Ana Horvat";
    ana.email = "ana@example.com";
    // A blank company leaves Ana labelled by her name, while Luka is labelled by his trimmed
    // company. The supplier is not a buyer and is absent from kTail.
    ana.company = "   ";
    ana.is_buyer = true;
    Customer luka;
    luka.id = 2;
    luka.name = "Luka Novak";
    luka.company = " Novak d.o.o. ";
    luka.is_buyer = true;
    Customer supplier;
    supplier.id = 3;
    supplier.name = "Supplier Co";
    supplier.is_supplier = true;
    core.lookups.customers = {ana, luka, supplier};
    core.lookups.sellers = {Seller{2, "  ana ", "", "12345678"},
                            Seller{3, "\u017dan", "\u0161ef", std::nullopt}};
    core.lookups.categories = {Category{1, "Drinks", {255, 255, 255}},
                               Category{2, "Food", {200, 100, 50}}};
    return core;
}

Core three_line_cart() {
    Core core = shop();
    // The subtotal is 2 × 250 + 199 + 123456 = 124155 cents across four units.
    core.pos.cart = {line(10, "Coffee", 250, 2, 22.0), line(11, "Bread", 199, 1, 9.5, 220),
                     line(12, "Water \"big\"", 123456, 1, 22.0)};
    core.pos.discount_pct = 10.0;
    core.pos.customer_id = 1;
    return core;
}

// The customer list expected in every golden text: buyers only, in order.
const char* const kTail =
    R"("customers":[{"id":1,"label":"Ana Horvat"},{"id":2,"label":"Novak d.o.o."}],)";

}  // namespace

// The whole JSON is compared byte for byte, so key order, "1.0" number forms and each category's
// derived colours are fixed. A white category gets dark text, and 200,100,50 becomes "#c86432"
// with white text.
TEST(PosViewGolden, EmptyCartEnglish) {
    LanguageGuard en(0);
    EXPECT_EQ(
        json::to_json(build_pos_view(shop())),
        std::string(
            R"({"lines":[],"empty":true,"item_count":0,"subtotal":"₦0.00","discount":"₦0.00",)"
            R"("discount_label":"Discount:","discount_raw":0,"discount_pct":null,"discount_input":"",)"
            R"("vat_lines":[],"total":"₦0.00","total_raw":0,"total_plain":"0.00","currency":"₦",)"
            R"("customer_id":null,"customer_label":"Walk-in Customer",)") +
            kTail +
            R"("walk_in":"Walk-in Customer","customer_email":null,)"
            R"("seller":{"id":2,"name":"ana","initials":"A","tax_number":"12345678"},"has_sellers":true,)"
            R"("quick_discounts":[1.0,3.0,5.0,10.0],"smtp_ok":true,"payment_open":false,"fiscal":false,)"
            R"("categories":[{"id":1,"name":"Drinks","color":"#ffffff","text":"#1c1c20"},)"
            R"({"id":2,"name":"Food","color":"#c86432","text":"#ffffff"}],"seq":0})");
}

// Only number marks and translated labels differ from the English text.
TEST(PosViewGolden, EmptyCartSlovenian) {
    LanguageGuard sl(1);
    EXPECT_EQ(
        json::to_json(build_pos_view(shop())),
        std::string(
            R"({"lines":[],"empty":true,"item_count":0,"subtotal":"₦0,00","discount":"₦0,00",)"
            R"("discount_label":"Popust:","discount_raw":0,"discount_pct":null,"discount_input":"",)"
            R"("vat_lines":[],"total":"₦0,00","total_raw":0,"total_plain":"0,00","currency":"₦",)"
            R"("customer_id":null,"customer_label":"Priložnostni kupec",)") +
            kTail +
            R"("walk_in":"Priložnostni kupec","customer_email":null,)"
            R"("seller":{"id":2,"name":"ana","initials":"A","tax_number":"12345678"},"has_sellers":true,)"
            R"("quick_discounts":[1.0,3.0,5.0,10.0],"smtp_ok":true,"payment_open":false,"fiscal":false,)"
            R"("categories":[{"id":1,"name":"Drinks","color":"#ffffff","text":"#1c1c20"},)"
            R"({"id":2,"name":"Food","color":"#c86432","text":"#ffffff"}],"seq":0})");
}

// S = 124155, D = R(12415.5) = 12416, shares 50, 19, 12347; 22 %: net 111559, VAT 20117;
// 9.5 %: net 180, VAT 16.
TEST(PosViewGolden, ThreeLinesWithPercentDiscountEnglish) {
    LanguageGuard en(0);
    // Prices include VAT here, so the VAT lines are "incl." amounts and the total is S − D =
    // 124155 − 12416 = 111739.
    EXPECT_EQ(
        json::to_json(build_pos_view(three_line_cart())),
        std::string(
            R"({"lines":[)"
            R"({"idx":0,"product_id":10,"name":"Coffee","qty":2,"price":"₦2.50","price_plain":"2.50","subtotal":"₦5.00","orig_price":null},)"
            R"({"idx":1,"product_id":11,"name":"Bread","qty":1,"price":"₦1.99","price_plain":"1.99","subtotal":"₦1.99","orig_price":"₦2.20"},)"
            R"({"idx":2,"product_id":12,"name":"Water \"big\"","qty":1,"price":"₦1,234.56","price_plain":"1234.56","subtotal":"₦1,234.56","orig_price":null}],)"
            R"("empty":false,"item_count":4,"subtotal":"₦1,241.55","discount":"₦124.16",)"
            R"("discount_label":"Discount (10%):","discount_raw":12416,"discount_pct":10.0,"discount_input":"10",)"
            R"("vat_lines":[{"label":"incl. VAT 22%:","value":"₦201.17"},{"label":"incl. VAT 9.5%:","value":"₦0.16"}],)"
            R"("total":"₦1,117.39","total_raw":111739,"total_plain":"1117.39","currency":"₦",)"
            R"("customer_id":1,"customer_label":"Ana Horvat",)") +
            kTail +
            R"("walk_in":"Walk-in Customer","customer_email":"ana@example.com",)"
            R"("seller":{"id":2,"name":"ana","initials":"A","tax_number":"12345678"},"has_sellers":true,)"
            R"("quick_discounts":[1.0,3.0,5.0,10.0],"smtp_ok":true,"payment_open":false,"fiscal":false,)"
            R"("categories":[{"id":1,"name":"Drinks","color":"#ffffff","text":"#1c1c20"},)"
            R"({"id":2,"name":"Food","color":"#c86432","text":"#ffffff"}],"seq":0})");
}

TEST(PosViewGolden, ThreeLinesWithPercentDiscountSlovenian) {
    LanguageGuard sl(1);
    Core core = three_line_cart();
    core.pos.discount_pct = 12.5;
    // With VAT added on top, the VAT labels lose "incl." and the total exceeds the subtotal.
    core.settings.prices_include_vat = false;
    // Seller 3 has no tax number, so it shows as null. Its initials "ŽŠ" come from both words of
    // the joined name.
    core.settings.current_seller = 3;
    // S = 124155, D = R(15519.375) = 15519; shares 62, 24, 15433; 22 %: 108461 → VAT 23861;
    // 9.5 %: 175 → VAT 17; total 124155 − 15519 + 23878 = 132514.
    EXPECT_EQ(
        json::to_json(build_pos_view(core)),
        std::string(
            R"({"lines":[)"
            R"({"idx":0,"product_id":10,"name":"Coffee","qty":2,"price":"₦2,50","price_plain":"2,50","subtotal":"₦5,00","orig_price":null},)"
            R"({"idx":1,"product_id":11,"name":"Bread","qty":1,"price":"₦1,99","price_plain":"1,99","subtotal":"₦1,99","orig_price":"₦2,20"},)"
            R"({"idx":2,"product_id":12,"name":"Water \"big\"","qty":1,"price":"₦1.234,56","price_plain":"1234,56","subtotal":"₦1.234,56","orig_price":null}],)"
            R"("empty":false,"item_count":4,"subtotal":"₦1.241,55","discount":"₦155,19",)"
            R"("discount_label":"Popust (12,5 %):","discount_raw":15519,"discount_pct":12.5,"discount_input":"12,5",)"
            R"("vat_lines":[{"label":"DDV 22 %:","value":"₦238,61"},{"label":"DDV 9,5 %:","value":"₦0,17"}],)"
            R"("total":"₦1.325,14","total_raw":132514,"total_plain":"1325,14","currency":"₦",)"
            R"("customer_id":1,"customer_label":"Ana Horvat",)") +
            kTail +
            R"("walk_in":"Priložnostni kupec","customer_email":"ana@example.com",)"
            R"("seller":{"id":3,"name":"Žan šef","initials":"ŽŠ","tax_number":null},"has_sellers":true,)"
            R"("quick_discounts":[1.0,3.0,5.0,10.0],"smtp_ok":true,"payment_open":false,"fiscal":false,)"
            R"("categories":[{"id":1,"name":"Drinks","color":"#ffffff","text":"#1c1c20"},)"
            R"({"id":2,"name":"Food","color":"#c86432","text":"#ffffff"}],"seq":0})");
}

TEST(PosView, Edges) {
    LanguageGuard en(0);
    Core core = shop();
    core.pos.cart = {line(1, "Refund", -150, 1, 22.0), line(2, "Tea", 1000, 1, 22.0)};
    // The subtotal is −150 + 1000 = 850, so the discount is capped at 850 and the total is 0. The
    // input still shows the entered 1500 as "15.00".
    core.pos.discount_cents = 1500;  // above the subtotal of 850
    PosView v = build_pos_view(core);
    EXPECT_EQ(v.lines[0].price_plain, "-1.50");
    // The minus sign follows the currency symbol.
    EXPECT_EQ(v.lines[0].price, "₦-1.50");
    EXPECT_EQ(v.discount, "₦8.50");
    EXPECT_EQ(v.discount_raw, 850);
    EXPECT_EQ(v.total_raw, 0);
    EXPECT_EQ(v.discount_input, "15.00");
    core.pos.discount_cents = 5;
    EXPECT_EQ(build_pos_view(core).discount_input, "0.05");
    core.pos.discount_cents = 0;
    // A zero discount leaves the input box empty rather than showing "0.00".
    EXPECT_EQ(build_pos_view(core).discount_input, "");

    // The number of the event that announces the state: the next one while a change waits.
    core.pos_seq = 4;
    EXPECT_EQ(build_pos_view(core).seq, 4u);
    core.changed = true;
    EXPECT_EQ(build_pos_view(core).seq, 5u);
    core.changed = false;

    // A chosen customer no longer listed: the walk-in label, no e-mail, the id kept.
    core.pos.customer_id = 99;
    // The walk-in name is trimmed to "Guest".
    core.settings.walk_in_name = "  Guest ";
    v = build_pos_view(core);
    EXPECT_EQ(v.customer_id, 99);
    EXPECT_EQ(v.customer_label, "Guest");
    EXPECT_FALSE(v.customer_email);
    // A current seller not in the list shows none.
    core.settings.current_seller = 42;
    v = build_pos_view(core);
    EXPECT_FALSE(v.seller);
    // has_sellers reflects the non-empty list, not whether the current seller was found.
    EXPECT_TRUE(v.has_sellers);
    // The shop's own mail server needs a host and a sender.
    core.settings.mail_mode = "smtp";
    EXPECT_FALSE(build_pos_view(core).smtp_ok);
    core.settings.smtp.host = "mail.example.com";
    // A sender padded with spaces still counts as set.
    core.settings.smtp.from_address = " shop@example.com ";
    EXPECT_TRUE(build_pos_view(core).smtp_ok);
}

// The table gives red at zero or below. A threshold of 0 makes any positive stock green. Otherwise
// stock below low/2 in integer division is red (4 of 10; 0 of 3, since 3/2 = 1), stock from there
// up to below the threshold is amber, and stock at or above it is green.
TEST(ProductShelf, StockBadges) {
    struct Case {
        std::int64_t stock, low;
        std::string_view badge;
    };
    for (const Case& c : std::initializer_list<Case>{{0, 0, "red"},
                                                     {-5, 0, "red"},
                                                     {1, 0, "green"},
                                                     {4, 10, "red"},
                                                     {5, 10, "amber"},
                                                     {9, 10, "amber"},
                                                     {10, 10, "green"},
                                                     {0, 3, "red"},
                                                     {1, 3, "amber"},
                                                     {2, 3, "amber"},
                                                     {3, 3, "green"}}) {
        EXPECT_EQ(stock_badge(c.stock, c.low), c.badge) << c.stock << "/" << c.low;
    }
}
