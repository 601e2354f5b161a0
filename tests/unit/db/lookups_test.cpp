/*
 * Checks the lookup loaders for categories, VAT classes, customers and sellers, the parsing of
 * category colour text into RGB components, and JSON reading and writing of these records. The
 * fixture inserts rows whose ids run against their expected order, so each list check proves the
 * loader's sort. Colour text that does not parse falls back to {237, 238, 241}, the value
 * "#edeef1" parses to.
 */
#include "db/lookups.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/settings_store.h"
#include "i18n/i18n.h"
#include "json/record.h"
#include "store_fixture.h"

namespace db = kestrova::db;

namespace {

// Collects each element's id in list order so orderings can be compared as plain vectors.
std::vector<std::int64_t> ids(const auto& list) {
    std::vector<std::int64_t> out;
    for (const auto& x : list) out.push_back(x.id);
    return out;
}

class LookupsTest : public kestrova::test::StoreTest {
protected:
    // vat_classes and customers are emptied first so the lists hold only the rows inserted below.
    void SetUp() override {
        StoreTest::SetUp();
        exec(
            "DELETE FROM vat_classes; DELETE FROM customers;"
            "INSERT INTO vat_classes(id, name, rate) VALUES (1, 'Reduced', 9.5), (2, 'Standard B', "
            "22), (3, 'Standard', 22.0);"
            "INSERT INTO categories(id, name, color, sort) VALUES"
            " (1, 'Banana', '#FFF', 0), (2, 'apple', ' #0a0B0c ', 0), (3, 'Cherry', '##ff0000', 0),"
            " (4, 'Drinks', 'red', -1), (5, 'Empty', '', 5), (6, 'Plus', '+1+2+3', 5), (7, 'Wide', "
            "'#ffčff', 5);"
            "INSERT INTO customers(id, name, phone, company, is_buyer, is_supplier) VALUES"
            " (1, 'zora', NULL, 'Z', 1, 0), (2, 'Ana', '040', NULL, 1, 1), (3, 'Bojan', NULL, "
            "NULL, 0, 1);"
            "INSERT INTO sellers(id, first_name, last_name, tax_number, active) VALUES"
            " (1, 'Maja', 'kos', NULL, 1), (2, 'Ana', 'Kos', '', 1), (3, 'Old', 'Aardvark', '123', "
            "0),"
            " (4, 'Ivo', 'Bele', '87654321', 1);");
    }
};

TEST_F(LookupsTest, ListsComeInTheirOrderWithTheirColours) {
    auto cats = db::load_categories(conn);
    ASSERT_TRUE(cats) << cats.error();
    // Categories sort by sort, then by name ignoring case: Drinks (-1) first, then apple, Banana
    // and Cherry at 0, then Empty, Plus and Wide at 5.
    EXPECT_EQ(ids(*cats), (std::vector<std::int64_t>{4, 2, 1, 3, 5, 6, 7}));
    // Text needs six hex characters after trimming spaces and leading '#' signs. 'red', '#FFF' and
    // '' fall back, and '+1+2+3' reads each pair as a number: 1, 2, 3.
    const std::array<std::uint8_t, 3> fallback = {237, 238, 241};
    EXPECT_EQ((*cats)[0].color, fallback);                                   // 'red'
    EXPECT_EQ((*cats)[1].color, (std::array<std::uint8_t, 3>{10, 11, 12}));  // ' #0a0B0c '
    EXPECT_EQ((*cats)[2].color, fallback);                                   // '#FFF'
    EXPECT_EQ((*cats)[3].color, (std::array<std::uint8_t, 3>{255, 0, 0}));   // '##ff0000'
    EXPECT_EQ((*cats)[4].color, fallback);                                   // ''
    EXPECT_EQ((*cats)[5].color, (std::array<std::uint8_t, 3>{1, 2, 3}));     // '+1+2+3'
    EXPECT_EQ((*cats)[6].color, fallback);  // six bytes, not all hex

    auto vat = db::load_vat_classes(conn);
    ASSERT_TRUE(vat) << vat.error();
    // Rate 22 sorts before 9.5.
    EXPECT_EQ(ids(*vat), (std::vector<std::int64_t>{2, 3, 1}));
    EXPECT_EQ((*vat)[0].rate, 22.0);

    auto customers = db::load_customers(conn);
    ASSERT_TRUE(customers) << customers.error();
    // Customers sort by name ignoring case: Ana, Bojan, zora.
    EXPECT_EQ(ids(*customers), (std::vector<std::int64_t>{2, 3, 1}));
    // A NULL company becomes nullopt and the 1/1 flags read as true.
    EXPECT_EQ((*customers)[0],
              (db::Customer{2, "Ana", "040", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                            std::nullopt, true, true}));

    auto sellers = db::load_sellers(conn);
    ASSERT_TRUE(sellers) << sellers.error();
    EXPECT_EQ(ids(*sellers), (std::vector<std::int64_t>{
                                 4, 2, 1}));  // Bele, then Kos Ana, kos Maja; inactive left out
    // An empty tax number stays "", and only NULL becomes nullopt.
    EXPECT_EQ((*sellers)[1].tax_number, "");
    EXPECT_EQ((*sellers)[2].tax_number, std::nullopt);
}

// The '#' is optional and surrounding whitespace, including Unicode spaces, is trimmed. Five or
// seven characters, an inner space or a '-' all fall back, while '+f' pairs read as 15.
TEST(CategoryColour, TextToComponents) {
    const std::pair<std::string, std::array<std::uint8_t, 3>> cases[] = {
        {"#edeef1", {237, 238, 241}},
        {"00ff7F", {0, 255, 127}},
        {"\u00a0#123456\t", {0x12, 0x34, 0x56}},
        {"#12345", {237, 238, 241}},
        {"#1234567", {237, 238, 241}},
        {"#12 456", {237, 238, 241}},
        {"#-12345", {237, 238, 241}},
        {"+f+f+f", {15, 15, 15}},
        {"#ff ff ff", {237, 238, 241}},
    };
    for (const auto& [text, rgb] : cases) EXPECT_EQ(db::color_from_text(text), rgb) << text;
}

TEST(LookupJson, RecordsReadAndWriteByTheirFieldTables) {
    using kestrova::json::from_json_text;
    using kestrova::json::to_json;
    // A category's color is a JSON array of exactly three values, each at most 255.
    auto cat = from_json_text<db::Category>(R"({"id":3,"name":"Fruit","color":[255,0,12]})");
    ASSERT_TRUE(cat) << cat.error();
    EXPECT_EQ(to_json(*cat), R"({"id":3,"name":"Fruit","color":[255,0,12]})");
    EXPECT_FALSE(from_json_text<db::Category>(R"({"id":3,"name":"Fruit","color":[256,0,12]})"));
    EXPECT_FALSE(from_json_text<db::Category>(R"({"id":3,"name":"Fruit","color":[1,2]})"));
    // A JSON array is read by position, so an empty one fails on its length.
    auto empty = from_json_text<db::Category>("[]");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(),
              "invalid length 0, expected struct Category with 3 elements at line 1 column 2");
    auto missing = from_json_text<db::Category>(R"({"id":3,"name":"Fruit"})");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "missing field `color` at line 1 column 23");

    // tax_number may be absent on input and is written back as null.
    auto seller = from_json_text<db::Seller>(R"({"id":0,"first_name":"A","last_name":"B"})");
    ASSERT_TRUE(seller) << seller.error();
    EXPECT_EQ(to_json(*seller), R"({"id":0,"first_name":"A","last_name":"B","tax_number":null})");

    auto customer =
        from_json_text<db::Customer>(R"({"id":1,"name":"N","is_buyer":true,"is_supplier":false})");
    ASSERT_TRUE(customer) << customer.error();
    EXPECT_FALSE(customer->phone);
    // Unlike the optional phone, both flags must be present.
    auto no_flag = from_json_text<db::Customer>(R"({"id":1,"name":"N","is_buyer":true})");
    ASSERT_FALSE(no_flag);
    EXPECT_EQ(no_flag.error(), "missing field `is_supplier` at line 1 column 35");

    auto vat = from_json_text<db::VatClass>(R"({"id":1,"name":"S","rate":22})");
    ASSERT_TRUE(vat) << vat.error();
    // The integer rate 22 is accepted and written back as 22.0.
    EXPECT_EQ(to_json(*vat), R"({"id":1,"name":"S","rate":22.0})");
}

}  // namespace
