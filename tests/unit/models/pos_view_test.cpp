/*
 * Pins the JSON the till sends for its point-of-sale view and sale results, and the helpers that
 * build each text field. respond_pos_view and respond_sale_result are compared with golden strings
 * in English and Slovenian. Amount, money, discount, VAT, seller, customer, walk-in and
 * category-colour helpers are each checked with their own table. The language is a process-wide
 * value, ui_language, that tests change with store. Texts are produced when a helper is called, so
 * a view has to be built after the language is switched. A last group covers the Unicode case
 * mapping and white-space trimming behind the seller-initials cases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "i18n/i18n.h"
#include "i18n/white_space.h"
#include "models/pos_view.h"
#include "models/settings.h"
#include "models/text.h"

namespace kestrova {
namespace {

// Runs each case in English, and restores English afterwards for the other tests.
class PosViewTest : public ::testing::Test {
protected:
    void TearDown() override { ui_language.store(0); }
    // 1 selects Slovenian. The golden strings below show it brings a decimal comma and a space
    // before "%".
    static void slovenian() { ui_language.store(1); }
};

// The view of an empty cart with the default settings, built the way the till builds it.
PosView empty_cart_view() {
    // Default settings supply the currency symbol and the empty walk-in name that the golden
    // strings assume.
    const Settings s = settings_default();
    PosView v;
    v.empty = true;
    v.subtotal = money_text(s.currency_symbol, 0);
    v.discount = money_text(s.currency_symbol, 0);
    // With no percentage, the label carries no number ("Discount:").
    v.discount_label = discount_label(std::nullopt);
    // No percentage and a zero amount give an empty input text, written as "discount_input":"".
    v.discount_input = discount_input_text(std::nullopt, 0);
    v.total = money_text(s.currency_symbol, 0);
    v.total_plain = plain_amount_text(0);
    v.currency = s.currency_symbol;
    // The default walk_in_name is empty, so this falls back to the translated "Walk-in Customer".
    v.walk_in = walk_in_label(s.walk_in_name);
    // No customer is chosen, so the customer label repeats the walk-in label.
    v.customer_label = v.walk_in;
    // These are stored as doubles, which is why the JSON shows 1.0, 3.0, 5.0, 10.0.
    v.quick_discounts = {1, 3, 5, 10};
    return v;
}

// Every member is written in a fixed order. Empty optionals are written as null, and seq defaults
// to 0.
TEST_F(PosViewTest, EmptyCartGoldenEnglish) {
    EXPECT_EQ(
        respond_pos_view(empty_cart_view()).value(),
        R"({"lines":[],"empty":true,"item_count":0,"subtotal":"₦0.00","discount":"₦0.00",)"
        R"("discount_label":"Discount:","discount_raw":0,"discount_pct":null,"discount_input":"",)"
        R"("vat_lines":[],"total":"₦0.00","total_raw":0,"total_plain":"0.00","currency":"₦",)"
        R"("customer_id":null,"customer_label":"Walk-in Customer","customers":[],)"
        R"("walk_in":"Walk-in Customer","customer_email":null,"seller":null,"has_sellers":false,)"
        R"("quick_discounts":[1.0,3.0,5.0,10.0],"smtp_ok":false,"payment_open":false,"fiscal":false,)"
        R"("categories":[],"seq":0})");
}

// empty_cart_view is called only after the switch. The currency symbol and the key names stay the
// same; amounts take a decimal comma and labels are translated.
TEST_F(PosViewTest, EmptyCartGoldenSlovenian) {
    slovenian();
    EXPECT_EQ(
        respond_pos_view(empty_cart_view()).value(),
        R"({"lines":[],"empty":true,"item_count":0,"subtotal":"₦0,00","discount":"₦0,00",)"
        R"("discount_label":"Popust:","discount_raw":0,"discount_pct":null,"discount_input":"",)"
        R"("vat_lines":[],"total":"₦0,00","total_raw":0,"total_plain":"0,00","currency":"₦",)"
        R"("customer_id":null,"customer_label":"Priložnostni kupec","customers":[],)"
        R"("walk_in":"Priložnostni kupec","customer_email":null,"seller":null,"has_sellers":false,)"
        R"("quick_discounts":[1.0,3.0,5.0,10.0],"smtp_ok":false,"payment_open":false,"fiscal":false,)"
        R"("categories":[],"seq":0})");
}

// Substring checks pin member order and escaping without restating the whole object.
TEST_F(PosViewTest, FilledViewWritesEveryMemberInOrder) {
    PosView v = empty_cart_view();
    // The second line has a quote in its name, written back as \", and a negative price with an
    // original price set. The first line has orig_price empty, written as null.
    v.lines = {{0, 7, "Mleko", 3, "€1.19", "1.19", "€3.57", std::nullopt},
               {1, 9, "Kruh \"bel\"", 2, "€-0.05", "-0.05", "€-0.10", "€2.00"}};
    v.empty = false;
    v.item_count = 5;
    v.discount_pct = 10.0;
    v.vat_lines = {{vat_line_label(22, true), "€0.64"}};
    v.customer_id = 4;
    v.customers = {{4, "Acme"}};
    // An empty but present email is written as "", not null. Only an absent one would be null.
    v.customer_email = "";
    v.seller = PosSellerView{2, "Ana Novak", "AN", std::nullopt};
    v.has_sellers = true;
    // NaN and infinity have no JSON number form and come out as null, while 2.5 stays 2.5.
    v.quick_discounts = {2.5, std::nan(""), HUGE_VAL};
    // (1, 209, 237) gives "#01d1ed" with the dark text colour; CategoryColours below covers the
    // threshold case.
    v.categories = {{1, "Pijače", color_hex(1, 209, 237), text_color(1, 209, 237)}};
    const std::string text = respond_pos_view(v).value();
    EXPECT_NE(
        text.find(
            R"("lines":[{"idx":0,"product_id":7,"name":"Mleko","qty":3,"price":"€1.19",)"
            R"("price_plain":"1.19","subtotal":"€3.57","orig_price":null},{"idx":1,"product_id":9,)"
            R"("name":"Kruh \"bel\"","qty":2,"price":"€-0.05","price_plain":"-0.05",)"
            R"("subtotal":"€-0.10","orig_price":"€2.00"}],"empty":false,"item_count":5,)"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("discount_pct":10.0,)"), std::string::npos);
    EXPECT_NE(text.find(R"("vat_lines":[{"label":"incl. VAT 22%:","value":"€0.64"}])"),
              std::string::npos);
    EXPECT_NE(
        text.find(
            R"("customer_id":4,"customer_label":"Walk-in Customer","customers":[{"id":4,"label":"Acme"}])"),
        std::string::npos);
    EXPECT_NE(
        text.find(
            R"("customer_email":"","seller":{"id":2,"name":"Ana Novak","initials":"AN","tax_number":null},)"
            R"("has_sellers":true,"quick_discounts":[2.5,null,null],)"),
        std::string::npos)
        << text;
    EXPECT_NE(
        text.find(
            R"("categories":[{"id":1,"name":"Pijače","color":"#01d1ed","text":"#1c1c20"}],"seq":0})"),
        std::string::npos);
    // A failed result carries its error text through unchanged instead of producing JSON.
    EXPECT_EQ(respond_pos_view(fail("Invalid discount")).error(), "Invalid discount");
}

// Plain amounts never group thousands, while English money text groups them with commas. 123456
// cents gives "1234.56" plain and "₦1,234.56" as money.
TEST_F(PosViewTest, AmountTexts) {
    struct Case {
        std::int64_t cents;
        const char* plain_en;
        const char* plain_sl;
        const char* money_en;
    };
    // The int64 minimum is the one value that cannot be negated in range. It still prints fully:
    // -9223372036854775808 cents becomes -92233720368547758.08.
    const Case cases[] = {
        {0, "0.00", "0,00", "₦0.00"},
        {-5, "-0.05", "-0,05", "₦-0.05"},
        {-150, "-1.50", "-1,50", "₦-1.50"},
        {123456, "1234.56", "1234,56", "₦1,234.56"},
        {std::numeric_limits<std::int64_t>::min(), "-92233720368547758.08", "-92233720368547758,08",
         "₦-92,233,720,368,547,758.08"},
    };
    for (const auto& c : cases) {
        // This is reset on each pass because the previous iteration ended in Slovenian.
        ui_language.store(0);
        EXPECT_EQ(plain_amount_text(c.cents), c.plain_en);
        EXPECT_EQ(money_text("₦", c.cents), c.money_en);
        slovenian();
        EXPECT_EQ(plain_amount_text(c.cents), c.plain_sl);
    }
}

// A percentage wins and prints without trailing zeros: 10 gives "10" and 12.5 gives "12.5".
// Without one, the amount in cents prints with two decimals: 500 gives "5.00" and 5 gives "0.05".
TEST_F(PosViewTest, DiscountTexts) {
    EXPECT_EQ(discount_input_text(10.0, 0), "10");
    EXPECT_EQ(discount_label(10.0), "Discount (10%):");
    EXPECT_EQ(discount_input_text(12.5, 0), "12.5");
    EXPECT_EQ(discount_label(12.5), "Discount (12.5%):");
    EXPECT_EQ(discount_input_text(std::nullopt, 500), "5.00");
    EXPECT_EQ(discount_input_text(std::nullopt, 5), "0.05");
    EXPECT_EQ(discount_input_text(std::nullopt, 0), "");
    // A zero or negative amount gives an empty input rather than "-3.00".
    EXPECT_EQ(discount_input_text(std::nullopt, -300), "");
    EXPECT_EQ(discount_label(std::nullopt), "Discount:");
    EXPECT_EQ(vat_line_label(9.5, false), "VAT 9.5%:");
    slovenian();
    EXPECT_EQ(discount_input_text(12.5, 0), "12,5");
    EXPECT_EQ(discount_input_text(std::nullopt, 500), "5,00");
    // The Slovenian label adds a space before "%" and uses a comma: "12,5 %".
    EXPECT_EQ(discount_label(12.5), "Popust (12,5 %):");
    EXPECT_EQ(vat_line_label(9.5, true), "vklj. DDV 9,5 %:");
}

// Full names trim each part of Unicode white space and join the non-empty parts with one space.
// Initials take the first code point of each non-empty part, fully upper-cased, so one letter can
// become two.
TEST_F(PosViewTest, SellerAndCustomerLabels) {
    struct Seller {
        const char* first;
        const char* last;
        const char* name;
        const char* initials;
    };
    // Rows cover padding, empty parts, non-ASCII letters, no-break, ideographic and next-line
    // spaces, and expanding upper case ("ß" to "SS").
    const Seller sellers[] = {
        {" alpha ", "  beta\t", "alpha beta", "AB"},
        {"ß", " ", "ß", "SS"},
        {" ana ", "", "ana", "A"},
        {"", "Novak", "Novak", "N"},
        {"", "", "", ""},
        {"čebela", "šola", "čebela šola", "ČŠ"},
        {"\u00a0žan\u3000", "\u0085ćevap", "žan ćevap", "ŽĆ"},
        {"ŉa", "i", "ŉa i", "ʼNI"},
    };
    for (const auto& s : sellers) {
        // The two parts are streamed into the failure message so a failing row can be identified.
        EXPECT_EQ(seller_full_name(s.first, s.last), s.name) << s.first << "|" << s.last;
        EXPECT_EQ(seller_initials(s.first, s.last), s.initials) << s.first << "|" << s.last;
    }

    // A non-blank company name is used, trimmed. A blank or absent one falls back to the second
    // argument exactly as given, spaces included.
    EXPECT_EQ(customer_option_label(std::string("  Acme d.o.o. "), "Janez"), "Acme d.o.o.");
    EXPECT_EQ(customer_option_label(std::string("   "), " Janez "), " Janez ");
    EXPECT_EQ(customer_option_label(std::nullopt, "Janez "), "Janez ");

    // The seller view joins id, trimmed full name, initials and tax number: " ß " and " novak"
    // give "ß novak" and "SSN".
    EXPECT_EQ(pos_seller_view(3, " ß ", " novak", "12345678"),
              (PosSellerView{3, "ß novak", "SSN", std::string("12345678")}));
    EXPECT_EQ(pos_customer_option(8, std::string(" Firma "), "Ime"),
              (PosCustomerOption{8, "Firma"}));
    // Black gets white text. The colour texts are lowercase hex with two digits per channel.
    EXPECT_EQ(pos_category_view(2, "Sadje", 0, 0, 0),
              (PosCategoryView{2, "Sadje", "#000000", "#ffffff"}));

    // The walk-in name is trimmed, and a blank name falls back to the translated default.
    EXPECT_EQ(walk_in_label("  Gost  "), "Gost");
    EXPECT_EQ(walk_in_label(" \t "), "Walk-in Customer");
    slovenian();
    EXPECT_EQ(walk_in_label(""), "Priložnostni kupec");
}

TEST_F(PosViewTest, CategoryColours) {
    struct Case {
        std::uint8_t r, g, b;
        const char* color;
        const char* text;
    };
    // Rows show that a brighter colour gets dark text "#1c1c20" and a darker one white. The (1,
    // 209, 237) row pins the single-precision result at the boundary.
    const Case cases[] = {
        {255, 255, 255, "#ffffff", "#1c1c20"},
        {0, 0, 0, "#000000", "#ffffff"},
        {200, 100, 50, "#c86432", "#ffffff"},  // brightness 124.2
        // Exactly 150 in exact arithmetic, above it in single precision.
        {1, 209, 237, "#01d1ed", "#1c1c20"},
        {10, 171, 15, "#0aab0f", "#ffffff"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(color_hex(c.r, c.g, c.b), c.color);
        EXPECT_EQ(text_color(c.r, c.g, c.b), c.text) << c.color;
    }
}

// Success is written with "error":null. A refusal carries its text and the open_seller flag, which
// defaults to false.
TEST_F(PosViewTest, SaleResultForms) {
    EXPECT_EQ(respond_sale_result(sale_completed()).value(),
              R"({"ok":true,"error":null,"open_seller":false})");
    slovenian();
    // The refusal text is passed through as given, so a translated message appears as translated.
    EXPECT_EQ(respond_sale_result(sale_refused(std::string(tr("Cart is empty")))).value(),
              std::string(R"({"ok":false,"error":")") + std::string(tr("Cart is empty")) +
                  R"(","open_seller":false})");
    // This guards the check above: without a Slovenian entry, the English text would pass it
    // trivially.
    EXPECT_NE(tr("Cart is empty"), "Cart is empty");
    EXPECT_EQ(respond_sale_result(sale_refused("Select a seller first", true)).value(),
              R"({"ok":false,"error":"Select a seller first","open_seller":true})");
    // A failed result yields its error, not JSON.
    EXPECT_EQ(respond_sale_result(fail("poisoned lock: another task failed inside")).error(),
              "poisoned lock: another task failed inside");
}

TEST(UnicodeText, UpperAndTrim) {
    // Full case mapping lets one letter become several, as "ß" becomes "SS".
    EXPECT_EQ(unicode_upper("straße"), "STRASSE");
    EXPECT_EQ(unicode_upper("iı"), "II");  // root locale: no Turkish dotted capital
    EXPECT_EQ(unicode_upper(""), "");
    // Full lower-casing: the dotted capital I keeps its dot as a combining mark.
    EXPECT_EQ(unicode_lower("\u0130STANBUL \u010cEBELA"), "i\u0307stanbul \u010debela");
    // An invalid byte is replaced by the UTF-8 form of U+FFFD, and the valid rest is still
    // lowered.
    EXPECT_EQ(unicode_lower("\xff"
                            "A"),
              "\xEF\xBF\xBD"
              "a");
    EXPECT_EQ(first_code_point("čaj"), "č");
    // An invalid lead byte also yields U+FFFD as the first code point, not the raw byte.
    EXPECT_EQ(first_code_point("\xff"
                               "a"),
              "\xEF\xBF\xBD");
    EXPECT_EQ(trim_white_space("\u200bx\u200b"),
              "\u200bx\u200b");  // zero-width space is not white space
    // Em space and no-break space are trimmed at both ends, and inner spaces are kept.
    EXPECT_EQ(trim_white_space("\u2003 x y \u00a0"), "x y");
    // Text of only white space trims to empty.
    EXPECT_EQ(trim_white_space("   "), "");
}

}  // namespace
}  // namespace kestrova
