/*
 * Tests the product queries of db/products.h against a store set up by the StoreTest fixture. They
 * cover name search with case folding, trimming and literal wildcards, exact barcode lookups, the
 * blank listing and its limit, and strict reading of product rows. ProductsTest replaces the
 * products table with eight fixed rows, two of them inactive, so each test starts from known ids,
 * names and barcodes. A randomized test compares search_products with a plain LIKE query on ASCII
 * data. Another checks that the search sees writes from this connection, from a second connection
 * and inside a transaction that is rolled back.
 */
#include "db/products.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "store_fixture.h"

namespace db = kestrova::db;

namespace {

// Keeps the order of the result, so expectations check order as well as which products match.
std::vector<std::string> names(const std::vector<db::Product>& ps) {
    std::vector<std::string> out;
    for (const auto& p : ps) out.push_back(p.name);
    return out;
}

// Folds only A to Z; bytes of multibyte UTF-8 letters pass through unchanged, which is enough for
// the ASCII-only names of the randomized test and the generated names of the limit test.
std::string lower_ascii(std::string s) {
    for (char& ch : s)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return s;
}

// Each test sees ids 1 to 8 with known barcodes: ids 5 and 8 are inactive, id 6 has a NULL barcode
// and id 7 owns code '123'.
class ProductsTest : public kestrova::test::StoreTest {
protected:
    void SetUp() override {
        // The base setup runs first, so the products table exists before it is emptied and
        // refilled.
        StoreTest::SetUp();
        exec(
            "DELETE FROM products;"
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

// Each case pairs a raw search text with the names expected, in result order; a text matches a
// substring of an active name or a whole active barcode.
TEST_F(ProductsTest, SearchByNameCodeAndWildcards) {
    struct Case {
        std::string text;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"MILK", {"Fresh milk 1L"}},       // ASCII letters fold; the inactive one is not listed
        {"  milk \t", {"Fresh milk 1L"}},  // trimmed
        {"ČAJ", {"čaj zeleni"}},           // letters fold in every language
        {"čAJ", {"čaj zeleni"}},
        {"50%", {"Sok 50% jabolko"}},      // "%" is only itself
        {"5_0", {}},                       // and so is "_"
        {"444", {"Sok 500 ml"}},           // exact barcode, name does not contain it
        {"44", {}},                        // a barcode only matches whole
        {"555", {}},                       // barcode of an inactive product
        {"\u3000bread\u00a0", {"Bread"}},  // Unicode white space trimmed
    };
    for (const auto& c : cases) {
        auto found = db::search_products(conn, c.text);
        ASSERT_TRUE(found) << found.error();
        EXPECT_EQ(names(*found), c.expected) << "search text: " << c.text;
    }
}

// Replaces the fixture rows with names in several alphabets and barcodes c1 to c12, so these cases
// depend on no other product.
TEST_F(ProductsTest, LettersOfEveryLanguageMatchInAnyCase) {
    exec(
        "DELETE FROM products;"
        "INSERT INTO products(id, name, barcode, price) VALUES"
        " (1, 'Čokolada mlečna', 'c1', 1), (2, 'Šumeča voda', 'c2', 1), (3, 'Žganci', 'c3', 1),"
        " (4, 'Ćevapčići', 'c4', 1), (5, 'Đuveč', 'c5', 1), (6, 'Äpfel grün', 'c6', 1),"
        " (7, 'Öl Straße', 'c7', 1), (8, 'Übermaß Müsli', 'c8', 1), (9, 'ČOKOLADNI PRELIV', 'c9', "
        "1),"
        // The same word with a combining caron (c + U+030C), as some keyboards and imports write
        // it.
        " (10, 'Zečja juha', 'c10', 1), (11, '100% sok_jabolko', 'c11', 1), (12, '1000 sokov', "
        "'c12', 1);");
    struct Case {
        std::string text;
        std::vector<std::int64_t> ids;
    };
    // 'STRASSE' and 'übermass' find the names with ß, so folding maps ß to ss; 'c7' finds its
    // barcode but 'C7' does not, since codes compare exactly; '%' and '_' match only the row that
    // holds them literally.
    const std::vector<Case> cases = {
        {"čokolad", {1, 9}}, {"ČOKOLAD", {1, 9}}, {"ŠUMEČA", {2}},    {"šumeča", {2}},
        {"žGANCI", {3}},     {"ćevapčići", {4}},  {"ĆEVAPČIĆI", {4}}, {"đuveč", {5}},
        {"ĐUVEČ", {5}},      {"äPFEL", {6}},      {"GRÜN", {6}},      {"öl", {7}},
        {"STRASSE", {7}},    {"straße", {7}},     {"übermass", {8}},  {"MÜSLI", {8}},
        {"zečja", {10}},     {"ZEČJA", {10}},     {"100%", {11}},     {"%", {11}},
        {"_", {11}},         {"sok_j", {11}},     {"0% s", {11}},     {"0_s", {}},
        {"c7", {7}},         {"C7", {}},          {"ŽGANCI ", {3}},
    };
    for (const auto& c : cases) {
        auto found = db::search_products(conn, c.text);
        ASSERT_TRUE(found) << found.error();
        std::vector<std::int64_t> ids;
        for (const auto& p : *found) ids.push_back(p.id);
        // Sorting the ids makes the comparison ignore order; order is checked by the randomized
        // test.
        std::ranges::sort(ids);
        EXPECT_EQ(ids, c.ids) << "search text: " << c.text;
    }
}

// On ASCII names and texts without "%" or "_", the search answers exactly what the plain query
// over the table would: the same products in the same order.
TEST_F(ProductsTest, MatchesThePlainQueryOnAsciiNames) {
    // A fixed seed gives the same names and search texts on every run, so a failure can be
    // repeated.
    std::mt19937 rng(20261213);
    // A small alphabet of mixed-case letters, a space and a digit makes overlapping names and many
    // hits likely; it holds no '%' or '_', so the LIKE reference treats every character literally.
    const std::string letters = "abAB c1";
    auto random_text = [&](std::size_t max_len) {
        std::string t;
        // The length lies in 1 to max_len, because rng() % max_len lies in 0 to max_len - 1; with
        // 9 that is 1 to 9 characters.
        const std::size_t n = 1 + rng() % max_len;
        for (std::size_t i = 0; i < n; ++i) t += letters[rng() % letters.size()];
        return t;
    };
    exec("DELETE FROM products");
    std::set<std::string> used;
    for (int id = 1; id <= 600; ++id) {
        std::string name = random_text(9);
        // Names must differ after ASCII folding: two names equal under NOCASE have no fixed order,
        // and the comparison checks order.
        while (!used.insert(lower_ascii(name)).second)
            name = random_text(9);  // ties have no fixed order
        // Because 7 and 1000 share no factor, ids 1 to 600 get 600 distinct codes; id 1 gives "7"
        // and id 143 gives "1". About one row in five is made inactive.
        const std::string code = std::to_string(id * 7 % 1000);
        auto r = db::execute(
            conn,
            "INSERT INTO products(id, name, barcode, price, active) VALUES (?1, ?2, ?3, 1, ?4)",
            {id, name, code, rng() % 5 == 0 ? 0 : 1});
        ASSERT_TRUE(r) << r.error();
    }
    // Reference query: an empty text lists all active rows, otherwise a LIKE on the name or an
    // exact barcode match, ordered by NOCASE name and capped at 2000 like the blank listing.
    const std::string plain = std::string("SELECT ") + std::string(db::product_columns) +
                              " FROM products WHERE active = 1 AND (?1 = '' OR name LIKE ?2 OR "
                              "barcode = ?1) ORDER BY name COLLATE NOCASE "
                              "LIMIT 2000";
    for (int round = 0; round < 400; ++round) {
        // Every tenth round searches a number below 1000, which can hit a barcode exactly. A text
        // of only spaces is trimmed to empty, so it is compared with the blank listing.
        std::string q = round % 10 == 0 ? std::to_string(rng() % 1000) : random_text(3);
        while (!q.empty() && q.back() == ' ') q.pop_back();
        while (!q.empty() && q.front() == ' ') q.erase(0, 1);
        // ?1 is the trimmed text for the empty and barcode tests; ?2 wraps it in '%' for a
        // substring match.
        auto expected = db::query_rows(conn, plain, {q, "%" + q + "%"}, db::read_product_row);
        ASSERT_TRUE(expected) << expected.error();
        auto found = db::search_products(conn, q);
        ASSERT_TRUE(found) << found.error();
        ASSERT_EQ(*found, *expected) << "search text: '" << q << "'";
        // Rounds 0, 50, 100 and so on rename and flip active on the ids in one residue class mod
        // 7, so later rounds must see writes made between searches.
        if (round % 50 == 0) {  // the next round sees a change made meanwhile
            exec("UPDATE products SET name = name || 'a', active = 1 - active WHERE id % 7 = " +
                 std::to_string(round % 7));
        }
    }
}

TEST_F(ProductsTest, SearchSeesEveryChangeToTheProducts) {
    // Collects ids in result order; a failed search is reported but gives an empty list, so the
    // test goes on.
    auto ids = [&](std::string_view text) {
        std::vector<std::int64_t> out;
        auto found = db::search_products(conn, text);
        EXPECT_TRUE(found) << found.error();
        if (found)
            for (const auto& p : *found) out.push_back(p.id);
        return out;
    };
    ASSERT_EQ(ids("milk"), std::vector<std::int64_t>{1});

    // Written through this connection.
    exec("UPDATE products SET name = 'Fresh MLEKO' WHERE id = 1");
    EXPECT_EQ(ids("milk"), std::vector<std::int64_t>{});
    EXPECT_EQ(ids("mleko"), std::vector<std::int64_t>{1});
    // A stock-only change must show in the returned row, not only in which rows match.
    exec("UPDATE products SET stock = 42 WHERE id = 1");
    auto found = db::search_products(conn, "mleko");
    ASSERT_TRUE(found && found->size() == 1);
    EXPECT_EQ(found->front().stock, 42);

    // Committed by another connection, as the LAN server's or a second till's.
    auto other = db::open(dir / "kestrova.sqlite3");
    ASSERT_TRUE(other) << other.error();
    ASSERT_TRUE(db::execute(*other, "UPDATE products SET active = 0 WHERE id = 1"));
    ASSERT_TRUE(
        db::execute(*other, "INSERT INTO products(id, name, price) VALUES (30, 'Kozje mleko', 1)"));
    // The other connection deactivated product 1 and added product 30, so only 30 matches.
    EXPECT_EQ(ids("MLEKO"), std::vector<std::int64_t>{30});
    ASSERT_TRUE(db::execute(*other, "ALTER TABLE products RENAME TO products_old"));
    // With the table renamed away the search returns an error, not an empty list; after renaming
    // it back the search works again.
    EXPECT_FALSE(db::search_products(conn, "mleko"));
    ASSERT_TRUE(db::execute(*other, "ALTER TABLE products_old RENAME TO products"));
    EXPECT_EQ(ids("MLEKO"), std::vector<std::int64_t>{30});

    // Seen inside a transaction, forgotten with its rollback.
    {
        // tx is never committed; the checks after the block expect the rename to be undone once tx
        // leaves scope.
        auto tx = db::Transaction::begin(conn);
        ASSERT_TRUE(tx);
        exec("UPDATE products SET name = 'Ovčje mleko' WHERE id = 2");
        // Both names match 'mleko' and come back by name: 'Kozje' sorts before 'Ovčje'.
        EXPECT_EQ(ids("mleko"), (std::vector<std::int64_t>{30, 2}));
    }
    EXPECT_EQ(ids("mleko"), std::vector<std::int64_t>{30});
    EXPECT_EQ(ids("čaj"), std::vector<std::int64_t>{2});
}

// A text of only spaces lists every active product by NOCASE name; 'čaj zeleni' comes last because
// its first byte is not ASCII.
TEST_F(ProductsTest, BlankSearchListsActiveProductsByNameUpToTheLimit) {
    auto few = db::search_products(conn, "   ");
    ASSERT_TRUE(few) << few.error();
    EXPECT_EQ(names(*few), (std::vector<std::string>{"Bread", "Fresh milk 1L", "Sok 50% jabolko",
                                                     "Sok 500 ml", "Water", "čaj zeleni"}));

    // Adds 2100 rows: even i gives 'a item', odd i gives 'B item'. The 1050 'a' rows sort first,
    // starting with i = 2, and the limit cuts the list at 2000, inside the 'B' rows.
    exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2100)"
        " INSERT INTO products(name, barcode, price) SELECT printf('%s item %04d', CASE i % 2 WHEN "
        "0 THEN 'a' ELSE 'B' END, i),"
        " 'gen' || i, 100 FROM n;");
    auto all = db::search_products(conn, "");
    ASSERT_TRUE(all) << all.error();
    ASSERT_EQ(all->size(), 2000u);
    EXPECT_TRUE(
        std::ranges::is_sorted(*all, {}, [](const db::Product& p) { return lower_ascii(p.name); }));
    EXPECT_EQ(all->front().name, "a item 0002");
    EXPECT_TRUE(
        std::ranges::none_of(*all, [](const db::Product& p) { return p.name == "Old milk"; }));
}

TEST_F(ProductsTest, BarcodeLookupsSeeOnlyActiveProducts) {
    // The code is trimmed before lookup; the inactive '555', blank texts and the partial '11' give
    // an empty optional rather than an error.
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
    // Once an active product has an empty barcode, a blank text finds it, so a blank text is
    // looked up as the empty code rather than refused.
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
    // The code is trimmed; the id passed is left out, as when the product being edited owns the
    // code, and 0 leaves none of these rows out.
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
    // The row was inserted without unit, purchase price, VAT class or category; it reads unit
    // 'kos', purchase price 0 and empty optionals.
    const db::Product expected{6, "Water",      std::nullopt, 80,    9,
                               2, std::nullopt, std::nullopt, "kos", 0};
    EXPECT_EQ(**p, expected);

    exec(
        "UPDATE products SET unit = '', vat_class_id = 2, category_id = 3, purchase_price = 55 "
        "WHERE id = 6");
    p = db::load_product(conn, 6);
    ASSERT_TRUE(p && *p);
    // An empty unit is kept as stored, although unit_or_default would turn it into 'kos'.
    EXPECT_EQ((*p)->unit, "");
    EXPECT_EQ((*p)->vat_class_id, 2);
    EXPECT_EQ((*p)->category_id, 3);
    EXPECT_EQ((*p)->purchase_price, 55);

    // A price that is not a whole number fails the read, and the search returns no partial list.
    exec("UPDATE products SET price = 2.5 WHERE id = 7");
    // A real price in row 7 fails every result that includes Bread, whether it is reached by the
    // blank listing, by name or by barcode '123'; a search that leaves out row 7 still succeeds.
    EXPECT_FALSE(db::load_product(conn, 7));
    EXPECT_FALSE(db::search_products(conn, ""));
    EXPECT_FALSE(db::search_products(conn, "BREAD"));
    EXPECT_FALSE(db::search_products(conn, "123"));  // found by its code
    EXPECT_TRUE(db::search_products(conn, "milk"));
    // A name stored as a blob is still matched by its text, and then fails to read.
    exec("UPDATE products SET price = 120, name = x'34373131' WHERE id = 7");
    EXPECT_FALSE(db::search_products(conn, "471"));
    EXPECT_TRUE(db::search_products(conn, "milk"));
}

// In this layout unit and purchase_price are nullable with no defaults, so load_product itself
// turns NULL into 'kos' and 0.
TEST(ProductsOldLayout, NullUnitAndPurchasePriceReadAsDefaults) {
    kestrova::test::TempDir dir;
    auto c = db::open(dir / "old.sqlite3");
    ASSERT_TRUE(c) << c.error();
    ASSERT_TRUE(db::execute_batch(
        *c,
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
    // Leading and trailing no-break and em spaces are trimmed as well as ASCII spaces; if nothing
    // remains, the unit becomes 'kos'.
    const std::pair<std::string, std::string> cases[] = {
        {"", "kos"}, {"   ", "kos"}, {" kg ", "kg"}, {"\u00a0l\u2003", "l"}, {"m2", "m2"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(db::unit_or_default(in), out) << in;
}

}  // namespace
