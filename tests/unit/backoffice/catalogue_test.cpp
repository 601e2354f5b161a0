// The catalogue commands through the dispatcher on a real database file: the product dialog's
// checks in order, codes, goods received note lines, the product list's computed members, and
// the category editor's save.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backoffice/catalogue.h"
#include "support.h"
#include "support/json_literal.h"

using namespace kestrova;
using kestrova::test::Backend;
using kestrova::test::Event;
using kestrova::test::J;

namespace {

// Builds a toast event's body as the shell receives it, e.g. toast(true, "Product saved") gives
// {"ok":true,"msg":"Product saved"}; msg is inserted unescaped.
std::string toast(bool ok, std::string_view msg) {
    return std::string("{\"ok\":") + (ok ? "true" : "false") + ",\"msg\":\"" + std::string(msg) +
           "\"}";
}

// A shop with three known products and one goods received note of each kind.
struct Shop : Backend {
    // Replaces the seeded products with three known ones. Tea's stock 4 is below its low stock 20,
    // and Sugar has neither stock nor low stock. GRN 1 is posted and GRN 2 is a draft, and Coffee
    // has a line in both.
    Shop() {
        exec(
            "DELETE FROM products;"
            "INSERT INTO products(id, name, barcode, price, stock, low_stock) VALUES "
            "(1, 'Coffee', 'C-1', 250, 10, 5), (2, 'Tea', 'T-1', 300, 4, 20), (3, 'Sugar', 'S-1', "
            "120, 0, 0);"
            "INSERT INTO grn(id, number, date, status) VALUES (1, '2026-0001', '2026-01-02', "
            "'posted'),"
            " (2, '2026-0002', '2026-01-03', 'draft');"
            "INSERT INTO grn_items(grn_id, pos, product_id, code, name, qty, value, margin_pct, "
            "vat_rate, sale_net,"
            " sale_gross) VALUES (1, 1, 1, 'C-1', 'Coffee', 1, 100, 0, 22, 1, 1),"
            " (2, 1, 1, 'C-1', 'Coffee', 1, 100, 0, 22, 1, 1), (2, 2, 2, 'T-1', 'Tea', 1, 100, 0, "
            "22, 1, 1);");
        // Drops the events caused by setup, so each test sees only those of its own calls.
        shell->take();
    }

    // product_save with the object form the page sends (without stock).
    std::optional<test::Answer> save(std::int64_t id, std::string_view name, std::string_view code,
                                     std::string_view price, std::string_view low = "5",
                                     std::string_view unit = "") {
        // JsonOut escapes the strings and keeps the members in this order.
        json::JsonOut o;
        o.begin_object();
        o.key("product");
        o.begin_object();
        o.key("id");
        o.value(id);
        o.key("name");
        o.value(name);
        o.key("barcode");
        o.value(code);
        o.key("price");
        o.value(price);
        o.key("low_stock");
        o.value(low);
        o.key("unit");
        o.value(unit);
        o.end_object();
        o.end_object();
        // Returns the answer, or nothing when the call produced none.
        return call("product_save", o.out);
    }

    // On a query error the expectation fails and -1 comes back, so the test can go on.
    std::int64_t i64(const std::string& sql) {
        auto v = db::query_value<std::int64_t>(core().db, sql);
        EXPECT_TRUE(v) << sql << ": " << (v ? "" : v.error());
        return v ? *v : -1;
    }
    std::string text(const std::string& sql) {
        auto v = db::query_value<std::optional<std::string>>(core().db, sql);
        EXPECT_TRUE(v) << sql << ": " << (v ? "" : v.error());
        // Both SQL NULL and a failed query come back as the text "NULL".
        return v && *v ? **v : "NULL";
    }
};

}  // namespace

TEST(ProductSave, PriceAndLowStockTexts) {
    struct Case {
        const char* price;
        const char* low;
        std::int64_t cents;  // -1: refused
        std::int64_t low_stock;
    };
    // "12,5" reads 12.50. A mark followed by exactly three digits groups thousands, so "1.234" is
    // 1234.00 and "2.345,675" is 2345675.00, while "1,2345" keeps two decimals, giving 1.23. A
    // blank price is 0. Low stock must be a whole signed number within int64; an empty text or a
    // non-ASCII digit is refused.
    const std::vector<Case> cases = {
        {"", "5", 0, 5},
        {"  ", "5", 0, 5},
        {"12,5", "5", 1250, 5},
        {"1.234", "5", 123400, 5},
        {"0.125", "5", 12500, 5},
        {"1'234,50", "5", 123450, 5},
        {"0.005", "5", 500, 5},
        {"2.345,675", "5", 234567500, 5},
        {"1,2345", "5", 123, 5},
        {"-1", "5", -1, 0},
        {"abc", "5", -1, 0},
        {"99999999999999999999", "5", -1, 0},
        {"0", " 20 ", 0, 20},
        {"0", "+5", 0, 5},
        {"0", "-3", 0, -3},
        {"0", "-9223372036854775808", 0, std::numeric_limits<std::int64_t>::min()},
        {"0", "9223372036854775808", -1, 0},
        {"0", "2.5", -1, 0},
        {"0", "20a", -1, 0},
        {"0", "", -1, 0},
        {"0", "+", -1, 0},
        {"0", "+-3", -1, 0},
        {"0", "٣", -1, 0},
    };
    // One Shop serves all cases, and each saved product is deleted again so the next case can
    // reuse the code N-1.
    Shop s;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.price) + " / " + c.low);
        auto a = s.save(0, "New", "N-1", c.price, c.low);
        ASSERT_TRUE(a);
        if (c.cents < 0) {
            EXPECT_FALSE(a->ok);
            // The same text answers whichever of the two numbers was bad.
            EXPECT_EQ(a->text, "Price, stock and low-stock must be valid numbers");
            continue;
        }
        ASSERT_TRUE(a->ok) << a->text;
        // On success the reply text is the product's id.
        const std::string id = a->text;
        EXPECT_EQ(s.i64("SELECT price FROM products WHERE id = " + id), c.cents);
        EXPECT_EQ(s.i64("SELECT low_stock FROM products WHERE id = " + id), c.low_stock);
        s.ok("product_delete", "{\"id\":" + id + "}");
    }
}

TEST(ProductSave, ChecksInOrderAndTheirTexts) {
    Shop s;
    struct Case {
        const char* name;
        const char* code;
        const char* price;
        const char* low;
        const char* error;
    };
    // Each case also breaks every later check, so only the order picks the reply.
    const std::vector<Case> cases = {
        {"", "", "x", "1", "Price, stock and low-stock must be valid numbers"},
        {"", "", "1", "y", "Price, stock and low-stock must be valid numbers"},
        {"", "  ", "1", "1", "Code is required"},
        {"", "T-1", "1", "1", "Code T-1 is already used by 'Tea'"},
        {"  ", "NEW", "1", "1", "Product name is required"},
    };
    for (const Case& c : cases) {
        auto a = s.save(0, c.name, c.code, c.price, c.low);
        ASSERT_TRUE(a && !a->ok);
        EXPECT_EQ(a->text, c.error);
    }
    // None of the refused saves inserted a row.
    EXPECT_EQ(s.i64("SELECT COUNT(*) FROM products"), 3);
    // A failure queues nothing and, with nothing changed, sends no event.
    EXPECT_EQ(s.shell->take(), std::vector<Event>{});

    // In Slovenian the messages are translated, except the product name's.
    ui_language.store(1);
    EXPECT_EQ(s.save(0, "X", "", "1")->text, "Šifra je obvezna");
    EXPECT_EQ(s.save(0, "X", "T-1", "1")->text, "Šifro T-1 že uporablja 'Tea'");
    EXPECT_EQ(s.save(0, "", "NEW", "1")->text, "Product name is required");
    // ui_language is process-wide, so it is set back to English for later tests.
    ui_language.store(0);
}

TEST(ProductSave, NewAndUpdatedProducts) {
    Shop s;
    // A new product: trimmed texts, stock 0 whatever the argument says, default unit.
    auto a =
        s.call("product_save",
               R"({"product":{"id":0,"name":"  Milk ","barcode":" M-1 ","price":"1,20",)"
               R"("stock":"50","low_stock":"3","unit":"  ","vat_class_id":2,"category_id":null}})");
    // The stock of 50 in the arguments is ignored for a new product.
    ASSERT_TRUE(a && a->ok) << a->text;
    const std::string id = a->text;
    // Name and code are trimmed, and the blank unit becomes the default unit kos.
    EXPECT_EQ(s.text("SELECT name || '|' || barcode || '|' || unit FROM products WHERE id = " + id),
              "Milk|M-1|kos");
    EXPECT_EQ(s.i64("SELECT stock FROM products WHERE id = " + id), 0);
    EXPECT_EQ(s.i64("SELECT active FROM products WHERE id = " + id), 1);
    EXPECT_EQ(s.i64("SELECT vat_class_id FROM products WHERE id = " + id), 2);
    // A successful save sends exactly these two events, in this order.
    EXPECT_EQ(s.shell->take(), (std::vector<Event>{{"toast", toast(true, "Product saved")},
                                                   {"pos-changed", R"({"seq":1})"}}));

    // Its own code again is accepted; a code differing only in case is another code.
    ASSERT_TRUE(s.save(2, "Green Tea", "T-1", "3", "20", "g")->ok);
    // "t-1" is accepted next to Tea's "T-1", because the code check is case-sensitive.
    ASSERT_TRUE(s.save(0, "Lower tea", "t-1", "3")->ok);
    // An update keeps stock, active and purchase price; an unknown id succeeds and changes nothing.
    s.exec("UPDATE products SET purchase_price = 77 WHERE id = 2;");
    // Price becomes 400 cents, while Tea's stock 4 and purchase price 77 stay.
    ASSERT_TRUE(s.save(2, "Green Tea", "T-1", "4", "20", "g")->ok);
    EXPECT_EQ(
        s.text(
            "SELECT name || '|' || price || '|' || stock || '|' || unit || '|' || purchase_price "
            "FROM products WHERE id = 2"),
        "Green Tea|400|4|g|77");
    auto unknown = s.save(999, "Ghost", "G-1", "1");
    ASSERT_TRUE(unknown && unknown->ok);
    // The unknown id comes back as the reply text, as an update's id would, and no row is
    // inserted.
    EXPECT_EQ(unknown->text, "999");
    EXPECT_EQ(s.i64("SELECT COUNT(*) FROM products WHERE barcode = 'G-1'"), 0);
}

TEST(ProductSave, CodesOfRetiredProducts) {
    Shop s;
    // Deleting retires the row: active becomes 0 and the code is cleared to NULL, which frees it.
    s.ok("product_delete", R"({"id":2})");
    EXPECT_EQ(
        s.text("SELECT active || '|' || COALESCE(barcode, 'none') FROM products WHERE id = 2"),
        "0|none");
    // Its code is free again; the retired product is no longer listed.
    auto a = s.save(0, "New Tea", "T-1", "3");
    ASSERT_TRUE(a && a->ok) << a->text;
    auto list = s.ok("products_admin", R"({"filter":""})");
    // Coffee, Sugar and New Tea; the retired Tea is left out.
    ASSERT_EQ(list.size(), 3u);
    for (const auto& row : list) EXPECT_NE(row["id"], 2);
    // Saving the retired row updates it but never makes it active again.
    ASSERT_TRUE(s.save(2, "Old Tea", "OLD", "3")->ok);
    EXPECT_EQ(s.i64("SELECT active FROM products WHERE id = 2"), 0);
    // A retired row that still holds a code trips the column constraint: the database's text.
    s.exec("UPDATE products SET active = 0, barcode = 'HELD' WHERE id = 3;");
    auto held = s.save(0, "Another", "HELD", "1");
    ASSERT_TRUE(held && !held->ok);
    EXPECT_EQ(held->text, "UNIQUE constraint failed: products.barcode");
}

TEST(ProductSave, NewCodeReachesEveryGoodsReceivedLineInOneTransaction) {
    Shop s;
    // "2,50" is 250 cents, Coffee's current price, so only the code changes.
    ASSERT_TRUE(s.save(1, "Coffee", "C-2", "2,50")->ok);
    // Coffee's lines in both the posted and the draft note take the new code; Tea's line keeps its
    // own.
    EXPECT_EQ(s.i64("SELECT COUNT(*) FROM grn_items WHERE product_id = 1 AND code = 'C-2'"), 2);
    EXPECT_EQ(s.text("SELECT code FROM grn_items WHERE product_id = 2"), "T-1");

    // A failing line update rolls the product's own change back as well.
    s.exec(
        "CREATE TRIGGER no_code BEFORE UPDATE OF code ON grn_items BEGIN SELECT RAISE(ABORT, "
        "'lines locked'); END;");
    // The trigger makes every code update on grn_items fail, so the product update in the same
    // transaction must be undone too.
    auto a = s.save(1, "Renamed", "C-3", "9");
    ASSERT_TRUE(a && !a->ok);
    EXPECT_EQ(a->text, "lines locked");
    // Name, code and price are all as they were before the failed save.
    EXPECT_EQ(s.text("SELECT name || '|' || barcode || '|' || price FROM products WHERE id = 1"),
              "Coffee|C-2|250");
    EXPECT_EQ(s.i64("SELECT COUNT(*) FROM grn_items WHERE code = 'C-2'"), 2);
    // The failed save leaves no transaction open.
    EXPECT_FALSE(db::in_transaction(s.core().db));
    // These are the earlier successful save's events only; the failed save added none.
    EXPECT_EQ(s.shell->take(), (std::vector<Event>{{"toast", toast(true, "Product saved")},
                                                   {"pos-changed", R"({"seq":1})"}}));
}

TEST(ProductSetPrice, LowestPriceIsOneCent) {
    Shop s;
    // Zero and negative prices are refused with the same text and send nothing; 1 cent is the
    // lowest price accepted.
    for (const char* bad : {"0", "-5"}) {
        auto a = s.call("product_set_price", std::string(R"({"id":1,"price":)") + bad + "}");
        ASSERT_TRUE(a && !a->ok);
        EXPECT_EQ(a->text, "Invalid price");
    }
    EXPECT_EQ(s.shell->take(), std::vector<Event>{});
    // Success answers JSON null.
    EXPECT_EQ(s.ok("product_set_price", R"({"id":1,"price":1})"), json::Json());
    EXPECT_EQ(s.i64("SELECT price FROM products WHERE id = 1"), 1);
    EXPECT_EQ(s.shell->take(), (std::vector<Event>{{"toast", toast(true, "Product saved")},
                                                   {"pos-changed", R"({"seq":1})"}}));
}

TEST(ProductsAdmin, RowsAndComputedMembers) {
    Shop s;
    // The seeded classes, in listed order, have the rates 22, 9.5, 5 and 0.
    const auto& classes = s.core().lookups.vat_classes;  // 22, 9.5, 5, 0
    ASSERT_EQ(classes.size(), 4u);
    const std::int64_t reduced = classes[1].id;
    s.core().settings.default_vat_class = reduced;
    s.core().settings.currency_symbol = "€";
    // Coffee gets a listed class and no category; Tea gets a negative price and class 999, which
    // is not listed.
    s.exec("UPDATE products SET price = 123456, vat_class_id = " + std::to_string(classes[2].id) +
           ", category_id = NULL WHERE id = 1;"
           "UPDATE products SET price = -1205, vat_class_id = 999 WHERE id = 2;");
    // A blank filter lists every active product.
    auto rows = s.ok("products_admin", R"({"filter":"  "})");
    ASSERT_EQ(rows.size(), 3u);
    // Ordered by name: Coffee, Sugar, Tea.
    EXPECT_EQ(
        rows[0],
        J(R"({"badge":"green","barcode":"C-1","category_id":null,"id":1,"low_stock":5,"name":"Coffee",)"
          R"("price":123456,"price_fmt":"€1,234.56","price_plain":"1234.56","purchase_price":0,"stock":10,)"
          R"("unit":"kos","vat_class_id":)" +
          std::to_string(classes[2].id) + R"(,"vat_explicit":true,"vat_rate":5.0})"));
    // Own class not listed: the default class, still explicit. No class: the default class.
    EXPECT_EQ(rows[2]["vat_rate"], 9.5);
    EXPECT_EQ(rows[2]["vat_explicit"], true);
    // -1205 cents prints as -12.05, with the sign in front of the whole amount.
    EXPECT_EQ(rows[2]["price_plain"], "-12.05");
    EXPECT_EQ(rows[1]["vat_rate"], 9.5);
    EXPECT_EQ(rows[1]["vat_explicit"], false);
    // The default class not listed either: the first listed (highest rate); none listed: 0.
    s.core().settings.default_vat_class = 999;
    EXPECT_EQ(s.ok("products_admin", R"({"filter":""})")[2]["vat_rate"], 22.0);
    s.core().lookups.vat_classes.clear();
    EXPECT_EQ(s.ok("products_admin", R"({"filter":""})")[2]["vat_rate"], 0.0);
    // The members come in the reply's own order.
    auto a = s.call("products_admin", R"({"filter":"Coffee"})");
    // The raw text is checked because parsed objects compare without regard to member order.
    EXPECT_TRUE(
        a->text.starts_with(R"([{"id":1,"name":"Coffee","barcode":"C-1","price":123456,"stock":10,)"
                            R"("low_stock":5,"vat_class_id":)"))
        << a->text;
    // vat_rate is 0.0 because the class list was cleared above, yet vat_explicit stays true since
    // Coffee's class id is still set.
    EXPECT_NE(
        a->text.find(
            R"("unit":"kos","purchase_price":0,"price_fmt":"€1,234.56","price_plain":"1234.56",)"
            R"("vat_rate":0.0,"vat_explicit":true,"badge":"green"}])"),
        std::string::npos)
        << a->text;
    // A filter equal to a code lists that product; the list only reads and sends nothing.
    auto by_code = s.ok("products_admin", R"({"filter":" S-1 "})");
    // The filter " S-1 " is trimmed and matched against codes.
    ASSERT_EQ(by_code.size(), 1u);
    EXPECT_EQ(by_code[0]["name"], "Sugar");
    EXPECT_EQ(s.shell->take(), std::vector<Event>{});
}

TEST(ProductsAdmin, PricePlainAndBadgeTables) {
    struct Plain {
        std::int64_t cents;
        const char* en;
        const char* sl;
    };
    // Cents print with two decimals and no grouping; even the int64 minimum keeps its full
    // magnitude.
    for (const Plain& p : std::vector<Plain>{{123456, "1234.56", "1234,56"},
                                             {-5, "-0.05", "-0,05"},
                                             {0, "0.00", "0,00"},
                                             {-1205, "-12.05", "-12,05"},
                                             {100000000, "1000000.00", "1000000,00"},
                                             {std::numeric_limits<std::int64_t>::min(),
                                              "-92233720368547758.08", "-92233720368547758,08"}}) {
        EXPECT_EQ(price_plain(p.cents, false), p.en);
        EXPECT_EQ(price_plain(p.cents, true), p.sl);
    }
    // The Slovenian mark follows the UI language in the command's reply.
    Shop s;
    // The decimal mark in products_admin follows the language set here; it is set back to en
    // afterwards.
    s.ok("set_language", R"({"code":"sl"})");
    // Coffee's 250 cents shown with the Slovenian mark.
    EXPECT_EQ(s.ok("products_admin", R"({"filter":"C-1"})")[0]["price_plain"], "2,50");
    s.ok("set_language", R"({"code":"en"})");

    struct Badge {
        std::int64_t low, stock;
        const char* badge;
    };
    // The expected badges follow these rules: stock at or below 0 is red; stock at or above low is
    // green; stock below low halved and rounded down is red; anything else is amber. For low 20,
    // stock 9 is red and 10 amber; for low 3, the half is 1, so stock 1 is amber.
    for (const Badge& b : std::vector<Badge>{{20, 9, "red"},
                                             {20, 10, "amber"},
                                             {20, 19, "amber"},
                                             {20, 20, "green"},
                                             {0, 0, "red"},
                                             {0, -1, "red"},
                                             {0, 1, "green"},
                                             {1, 0, "red"},
                                             {1, 1, "green"},
                                             {3, 0, "red"},
                                             {3, 1, "amber"},
                                             {3, 2, "amber"},
                                             {3, 3, "green"},
                                             {-7, 0, "red"}}) {
        s.exec("UPDATE products SET low_stock = " + std::to_string(b.low) +
               ", stock = " + std::to_string(b.stock) + " WHERE id = 1;");
        EXPECT_EQ(s.ok("products_admin", R"({"filter":"C-1"})")[0]["badge"], b.badge)
            << "low " << b.low << " stock " << b.stock;
    }
}

TEST(Categories, SaveWritesOrderColoursAndDeletes) {
    Shop s;
    // Colours are stored in mixed forms: with and without "#", upper case, three digits and a
    // non-hex digit. Coffee and Sugar sit in Gone, and Sugar is retired.
    s.exec(
        "DELETE FROM categories;"
        "INSERT INTO categories(id, name, color, sort) VALUES (1, 'Drinks', '#AABBCC', 5), (2, "
        "'Food', 'abc', 7),"
        " (3, 'Gone', '#12345g', 9), (4, 'Kept', 'aabbcc', 1);"
        "UPDATE products SET category_id = 3 WHERE id IN (1, 3);"
        "UPDATE products SET active = 0, barcode = NULL WHERE id = 3;");
    // Reloads Core's lists after the direct SQL. The read-back orders by sort (Kept 1, Drinks 5,
    // Food 7, Gone 9), and "abc" and "#12345g" fall back to 237,238,241.
    reload_lookup_lists(s.core());
    // Read back: trimmed, leading "#" dropped, six hex digits or the default colour.
    EXPECT_EQ(
        s.ok("categories"),
        J(R"([{"color":[170,187,204],"id":4,"name":"Kept"},{"color":[170,187,204],"id":1,"name":"Drinks"},)"
          R"({"color":[237,238,241],"id":2,"name":"Food"},{"color":[237,238,241],"id":3,"name":"Gone"}])"));

    // Food first, Drinks renamed, a new category, Gone deleted (its products, inactive ones
    // too, lose the category); an id in both lists ends deleted; unknown ids are no error.
    s.ok("categories_save",
         R"({"list":[{"id":2,"name":"Food","color":[1,2,3]},)"
         R"({"id":1,"name":"  Drinks & Co ","color":[170,187,204]},)"
         R"({"id":0,"name":"Fruit","color":[255,214,165]},)"
         R"({"id":4,"name":"Kept","color":[0,0,0]},{"id":77,"name":"Ghost","color":[0,0,0]}],)"
         R"("deleted":[3,4,88]})");
    // List positions become sort 0, 1 and 2, and colours are stored as lower-case #rrggbb. Fruit
    // ends with id 3, the id Gone had, while Kept (also deleted), Ghost (77) and 88 leave no rows.
    EXPECT_EQ(
        s.text("SELECT group_concat(id || ':' || name || ':' || color || ':' || sort, ',') FROM "
               "(SELECT * FROM categories ORDER BY id)"),
        "1:Drinks & Co:#aabbcc:1,2:Food:#010203:0,3:Fruit:#ffd6a5:2");
    // Category 3 was cleared from its products rather than left pointing at the new Fruit.
    EXPECT_EQ(s.i64("SELECT COUNT(*) FROM products WHERE category_id IS NOT NULL"), 0);
    EXPECT_EQ(s.i64("SELECT COUNT(*) FROM products"), 3);
    EXPECT_EQ(s.shell->take(), (std::vector<Event>{{"toast", toast(true, "Categories saved")},
                                                   {"pos-changed", R"({"seq":1})"}}));
    // The till's tiles and the list in Core show the new colours at once.
    auto list = s.ok("categories");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2]["color"], json::parse("[255,214,165]").value());
    // Tea is placed in category 3 before the next save deletes it.
    s.exec("UPDATE products SET category_id = 3 WHERE id = 2;");
    // A new category may take the id of one deleted in the same save: an entry naming that
    // deleted id still changes nothing.
    s.ok("categories_save", R"({"list":[{"id":0,"name":"Nuts","color":[9,9,9]},)"
                            R"({"id":3,"name":"Overwritten","color":[0,0,0]}],"deleted":[3]})");
    // "Nuts" + "#090909" + sort 0. The Overwritten entry for id 3 changed nothing, even though
    // Nuts now holds that id.
    EXPECT_EQ(s.text("SELECT name || color || sort FROM categories WHERE id = 3"), "Nuts#0909090");
    // The deletion cleared Tea's category, so it is set to 3 again for the tile check.
    s.exec("UPDATE products SET category_id = 3 WHERE id = 2;");
    auto tiles = s.ok("pos_products", R"({"search":"Tea"})");
    ASSERT_EQ(tiles.size(), 1u);
    // The till tile takes its category's colour as #rrggbb.
    EXPECT_EQ(tiles[0]["color"], "#090909");
}

TEST(Categories, RefusedSavesWriteNothing) {
    Shop s;
    s.exec(
        "DELETE FROM categories; INSERT INTO categories(id, name, color, sort) VALUES (1, "
        "'Drinks', '#aabbcc', 5);");
    reload_lookup_lists(s.core());
    // The only row, concatenated, is compared after each refused save.
    const std::string before = s.text("SELECT name || color || sort FROM categories");
    // A blank name anywhere refuses the whole save before the deletions run.
    auto a = s.call("categories_save", R"({"list":[{"id":0,"name":"New","color":[1,1,1]},)"
                                       R"({"id":1,"name":"  ","color":[1,1,1]}],"deleted":[1]})");
    ASSERT_TRUE(a && !a->ok);
    EXPECT_EQ(a->text, "Category name is required");
    EXPECT_EQ(s.i64("SELECT COUNT(*) FROM categories"), 1);
    EXPECT_EQ(s.text("SELECT name || color || sort FROM categories"), before);
    // Malformed colours and ids are the dispatcher's argument errors: nothing runs, no refresh.
    for (const char* bad :
         {R"({"id":1,"name":"X","color":[256,0,0]})", R"({"id":1,"name":"X","color":"#aabbcc"})",
          R"({"id":null,"name":"X","color":[1,2,3]})", R"({"id":1,"name":"X","color":[1,2]})"}) {
        // The four bad entries: a channel above 255, a colour given as text, a null id and only
        // two channels.
        auto r =
            s.call("categories_save", std::string(R"({"list":[)") + bad + R"(],"deleted":[]})");
        ASSERT_TRUE(r && !r->ok) << bad;
        // The dispatcher's argument error names both the field and the command.
        EXPECT_TRUE(r->text.starts_with("invalid args `list` for command `categories_save`"))
            << r->text;
    }
    EXPECT_EQ(s.text("SELECT name || color || sort FROM categories"), before);
    EXPECT_EQ(s.shell->take(), std::vector<Event>{});
}

TEST(VatClasses, DefaultIdFallsBackToTheFirstClass) {
    Shop s;
    const auto& classes = s.core().lookups.vat_classes;
    // A listed default class is returned as it is.
    s.core().settings.default_vat_class = classes[2].id;
    auto v = s.ok("vat_classes");
    EXPECT_EQ(v["default_id"], classes[2].id);
    ASSERT_EQ(v["classes"].size(), 4u);
    // Classes come first in the reply, each with id, name and rate in that order.
    EXPECT_TRUE(s.call("vat_classes")
                    ->text.starts_with(R"({"classes":[{"id":)" + std::to_string(classes[0].id) +
                                       R"(,"name":"Standard 22%","rate":22.0},)"));
    s.core().settings.default_vat_class = 999;
    EXPECT_EQ(s.ok("vat_classes")["default_id"], classes[0].id);
    s.core().lookups.vat_classes.clear();
    // With no classes, default_id is 0.
    EXPECT_EQ(s.call("vat_classes")->text, R"({"classes":[],"default_id":0})");
}
