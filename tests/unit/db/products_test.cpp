#include "db/products.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "store_fixture.h"

namespace db = kestrova::db;

namespace {

std::vector<std::string> names(const std::vector<db::Product>& ps) {
    std::vector<std::string> out;
    for (const auto& p : ps) out.push_back(p.name);
    return out;
}

std::string lower_ascii(std::string s) {
    for (char& ch : s)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return s;
}

class ProductsTest : public kestrova::test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        exec("DELETE FROM products;"
             "INSERT INTO products(id, name, barcode, price, stock, low_stock, active) VALUES"
             " (1, 'Fresh milk 1L', '111', 150, 5, 2, 1),"
             " (2, 'čaj zeleni', '222', 300, 5, 2, 1),"
             " (3, 'Sok 50% jabolko', '333', 250, 5, 2, 1),"
             " (4, 'Sok 500 ml', '444', 200, 5, 2, 1),"
             " (5, 'Old milk', '555', 100, 0, 2, 0),"
             " (6, 'Water', NULL, 80, 9, 2, 1),"
             " (7, 'Bread', '123', 120, 3, 2, 1),"
             " (8, 'Retired bread', '999', 120, 3, 2, 0);");
    }
};

TEST_F(ProductsTest, SearchByNameCodeAndWildcards) {
    struct Case {
        std::string text;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"MILK", {"Fresh milk 1L"}},                    // ASCII letters fold; the inactive one is not listed
        {"  milk \t", {"Fresh milk 1L"}},               // trimmed
        {"ČAJ", {}},                                    // no folding beyond ASCII
        {"čAJ", {"čaj zeleni"}},                        // the exact "č", ASCII "AJ" folded
        {"50%", {"Sok 50% jabolko", "Sok 500 ml"}},     // "%" stays a wildcard
        {"5_0", {"Sok 500 ml"}},                        // so does "_"
        {"444", {"Sok 500 ml"}},                        // exact barcode, name does not contain it
        {"44", {}},                                     // a barcode only matches whole
        {"555", {}},                                    // barcode of an inactive product
        {"\u3000bread\u00a0", {"Bread"}},               // Unicode white space trimmed
    };
    for (const auto& c : cases) {
        auto found = db::search_products(conn, c.text);
        ASSERT_TRUE(found) << found.error();
        EXPECT_EQ(names(*found), c.expected) << "search text: " << c.text;
    }
}

TEST_F(ProductsTest, BlankSearchListsActiveProductsByNameUpToTheLimit) {
    auto few = db::search_products(conn, "   ");
    ASSERT_TRUE(few) << few.error();
    EXPECT_EQ(names(*few),
              (std::vector<std::string>{"Bread", "Fresh milk 1L", "Sok 50% jabolko", "Sok 500 ml", "Water", "čaj zeleni"}));

    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2100)"
         " INSERT INTO products(name, barcode, price) SELECT printf('%s item %04d', CASE i % 2 WHEN 0 THEN 'a' ELSE 'B' END, i),"
         " 'gen' || i, 100 FROM n;");
    auto all = db::search_products(conn, "");
    ASSERT_TRUE(all) << all.error();
    ASSERT_EQ(all->size(), 2000u);
    EXPECT_TRUE(std::ranges::is_sorted(*all, {}, [](const db::Product& p) { return lower_ascii(p.name); }));
    EXPECT_EQ(all->front().name, "a item 0002");
    EXPECT_TRUE(std::ranges::none_of(*all, [](const db::Product& p) { return p.name == "Old milk"; }));
}

TEST_F(ProductsTest, BarcodeLookupsSeeOnlyActiveProducts) {
    auto found = db::find_product_by_barcode(conn, " 111 ");
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->id, 1);
    EXPECT_EQ((*found)->barcode, "111");
    EXPECT_EQ((*found)->price, 150);

    for (std::string code : {"555", "", "  ", "11"}) {
        auto none = db::find_product_by_barcode(conn, code);
        ASSERT_TRUE(none) << none.error();
        EXPECT_FALSE(*none) << code;
    }
    exec("INSERT INTO products(id, name, barcode, price) VALUES (20, 'Empty code', '', 1)");
    auto empty = db::find_product_by_barcode(conn, "  ");
    ASSERT_TRUE(empty && *empty);
    EXPECT_EQ((*empty)->id, 20);

    // load_product sees inactive products too.
    auto retired = db::load_product(conn, 5);
    ASSERT_TRUE(retired && *retired);
    EXPECT_EQ((*retired)->name, "Old milk");
    auto missing = db::load_product(conn, 4242);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
}

TEST_F(ProductsTest, BarcodeOwnerIgnoresTheEditedProductAndInactiveOnes) {
    auto other = db::find_barcode_owner(conn, " 123 ", 0);
    ASSERT_TRUE(other && *other);
    EXPECT_EQ(**other, (db::BarcodeOwner{7, "Bread"}));
    auto self = db::find_barcode_owner(conn, "123", 7);
    ASSERT_TRUE(self);
    EXPECT_FALSE(*self);
    auto retired = db::find_barcode_owner(conn, "999", 0);
    ASSERT_TRUE(retired);
    EXPECT_FALSE(*retired);
}

TEST_F(ProductsTest, ProductRowIsReadStrictly) {
    auto p = db::load_product(conn, 6);
    ASSERT_TRUE(p && *p);
    const db::Product expected{6, "Water", std::nullopt, 80, 9, 2, std::nullopt, std::nullopt, "kos", 0};
    EXPECT_EQ(**p, expected);

    exec("UPDATE products SET unit = '', vat_class_id = 2, category_id = 3, purchase_price = 55 WHERE id = 6");
    p = db::load_product(conn, 6);
    ASSERT_TRUE(p && *p);
    EXPECT_EQ((*p)->unit, "");
    EXPECT_EQ((*p)->vat_class_id, 2);
    EXPECT_EQ((*p)->category_id, 3);
    EXPECT_EQ((*p)->purchase_price, 55);

    // A price that is not a whole number fails the read, and the search returns no partial list.
    exec("UPDATE products SET price = 2.5 WHERE id = 7");
    EXPECT_FALSE(db::load_product(conn, 7));
    EXPECT_FALSE(db::search_products(conn, ""));
    EXPECT_TRUE(db::search_products(conn, "milk"));
}

TEST(ProductsOldLayout, NullUnitAndPurchasePriceReadAsDefaults) {
    kestrova::test::TempDir dir;
    auto c = db::open(dir / "old.sqlite3");
    ASSERT_TRUE(c) << c.error();
    ASSERT_TRUE(db::execute_batch(*c,
                                  "CREATE TABLE products(id INTEGER PRIMARY KEY, name TEXT NOT NULL, barcode TEXT, price "
                                  "INTEGER NOT NULL, stock INTEGER NOT NULL DEFAULT 0, low_stock INTEGER NOT NULL DEFAULT "
                                  "20, active INTEGER NOT NULL DEFAULT 1, vat_class_id INTEGER, category_id INTEGER, unit "
                                  "TEXT, purchase_price INTEGER);"
                                  "INSERT INTO products(id, name, price) VALUES (1, 'Salt', 90);"));
    auto p = db::load_product(*c, 1);
    ASSERT_TRUE(p && *p) << (p ? "" : p.error());
    EXPECT_EQ((*p)->unit, "kos");
    EXPECT_EQ((*p)->purchase_price, 0);
}

TEST(UnitOrDefault, TrimsOrFallsBackToKos) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "kos"}, {"   ", "kos"}, {" kg ", "kg"}, {"\u00a0l\u2003", "l"}, {"m2", "m2"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(db::unit_or_default(in), out) << in;
}

}  // namespace
